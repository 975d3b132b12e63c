// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackingFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Found = ReferenceWalk::Found;

bool WriteFile(const QByteArray& path, qint64 size)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A file of `size` bytes with nothing written but its last byte.
bool WriteSparse(const QByteArray& path, qint64 size)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::WriteOnly) && file.seek(size - 1) && file.write("x", 1) == 1;
}

// The fixture: names that each pattern below takes or leaves, a sparse
// file, and a file with three names, one of them excluded by "*.iso".
bool MakeTree(const QByteArray& root)
{
    QDir dir(QString::fromLocal8Bit(root));
    for (const char* folder : {"src/node_modules/x", "node_modules", "build", "docs", "links",
                               "sub/cache", "cache", "deep/er/cache", "sp ace"}) {
        if (!dir.mkpath(QString::fromUtf8(folder)))
            return false;
    }
    const std::pair<const char*, qint64> files[] = {
        {"src/a.c", 100},
        {"src/b.c", 200},
        {"src/c.c", 300},
        {"src/node_modules/x/y.js", 1000},
        {"node_modules/z", 2000},
        {"build/out.o", 5000},
        {"docs/build", 50},
        {"sub/b.iso", 700},
        {"sub/cache/c.tmp", 40},
        {"sub/cache/keep", 41},
        {"cache/d.tmp", 42},
        {"deep/er/cache/e.tmp", 43},
        {"deep/f", 44},
        {"*star", 45},
        {"sp ace/\xc3\xa9.iso", 46},
    };
    for (const auto& [name, size] : files) {
        if (!WriteFile(root + '/' + name, size))
            return false;
    }
    return WriteSparse(root + "/a.iso", 1 << 20) &&
           ::link((root + "/src/a.c").constData(), (root + "/links/a-again.c").constData()) == 0 &&
           ::link((root + "/src/a.c").constData(), (root + "/sub/ln.iso").constData()) == 0;
}

// Changes in and around what the patterns leave out: files written and made
// in excluded folders and under excluded names, folders renamed out of and
// into excluded names, a new name of a counted file made and written to
// under an excluded name.
bool ChangeTree(const QByteArray& root)
{
    return AppendBytes(root + "/a.iso", 1000) && AppendBytes(root + "/node_modules/new", 300) &&
           AppendBytes(root + "/src/new.iso", 400) && AppendBytes(root + "/sub/cache/c.tmp", 10) &&
           ::mkdir((root + "/src/build").constData(), 0755) == 0 &&
           AppendBytes(root + "/src/build/o", 60) &&
           ::rename((root + "/src/node_modules").constData(), (root + "/src/nm").constData()) ==
               0 &&
           ::rename((root + "/deep/er").constData(), (root + "/deep/node_modules").constData()) ==
               0 &&
           ::rename((root + "/sub/b.iso").constData(), (root + "/sub/b.txt").constData()) == 0 &&
           ::rename((root + "/docs/build").constData(), (root + "/docs/c.iso").constData()) == 0 &&
           ::link((root + "/src/b.c").constData(), (root + "/sub/new.iso").constData()) == 0 &&
           AppendBytes(root + "/sub/new.iso", 5000) && AppendBytes(root + "/sub/ln.iso", 70);
}

// `root` in a POSIX extended regular expression.
QString Escaped(const QByteArray& root)
{
    QString escaped;
    for (const QChar c : QString::fromLocal8Bit(root)) {
        if (QStringLiteral(".[]()*+?{}|^$\\").contains(c))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// What GNU find lists under `root` with `prune` (an expression naming the
// entries left out) as -prune, counted as the walk and du count: entries,
// bytes of what is not a folder and space on disk, each inode once, other
// volumes not entered. Nothing when find fails.
std::optional<Found> FoundByFind(const QByteArray& root, const QStringList& prune)
{
    QStringList arguments{QString::fromLocal8Bit(root),
                          "-regextype",
                          "posix-extended",
                          "-xdev",
                          "-mindepth",
                          "1",
                          "("};
    arguments << (prune.isEmpty() ? QStringList{"-false"} : prune);
    arguments << ")"
              << "-prune"
              << "-o"
              << "-printf"
              << "%y %s %b %i %n %D\\n";
    QProcess find;
    find.start("find", arguments);
    struct stat rootStat;
    if (!find.waitForFinished(60000) || find.exitCode() != 0 ||
        ::stat(root.constData(), &rootStat) != 0)
        return std::nullopt;
    Found found;
    found.allocated = qint64(rootStat.st_blocks) * 512;
    std::set<qulonglong> linked;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 6)
            continue;
        ++found.entries;
        if (fields[5].toULongLong() != rootStat.st_dev)
            continue; // a mount point: the walk and du stop there
        const bool folder = fields[0] == "d";
        if (!folder && fields[4].toULongLong() > 1 &&
            !linked.insert(fields[3].toULongLong()).second)
            continue;
        if (!folder)
            found.total += fields[1].toLongLong();
        found.allocated += fields[2].toLongLong() * 512;
    }
    return found;
}

// The patterns' find expressions name paths through %ROOT%, the watched
// folder's path as a regular expression (for -regex) or as it is (-path).
QStringList ForRoot(QStringList expression, const QByteArray& root)
{
    for (QString& word : expression) {
        word.replace("%ROOTRE%", Escaped(root));
        word.replace("%ROOT%", QString::fromLocal8Bit(root));
    }
    return expression;
}

std::vector<std::string> StdPatterns(const QStringList& patterns)
{
    std::vector<std::string> list;
    for (const QString& pattern : patterns)
        list.push_back(pattern.toStdString());
    return list;
}

QByteArray Describe(const std::optional<Found>& found)
{
    return ReferenceWalk::Describe(found);
}

} // namespace

class TestTrackedExclusions : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(dir_.emplace().isValid());
        root_ = dir_->path().toLocal8Bit() + "/watched";
        QVERIFY(::mkdir(root_.constData(), 0755) == 0);
        QVERIFY(MakeTree(root_));
    }
    void cleanup() { dir_.reset(); }

    void patternsLeaveOutWhatFindPrunes_data();
    void patternsLeaveOutWhatFindPrunes();
    void otherPatternsBuildTheTreeAgain();
    void samePatternsChangeNothing();
    void excludedFolderIsNeverWatched();
    void fileWrittenThroughAnExcludedNameIsFollowed();

private:
    // Waits for the tracker and checks its count against find's with
    // `prune`; `when` says which check failed.
    void CheckAgainstFind(ChangeTracker& tracker, const QStringList& prune, const char* when)
    {
        int fellBack = 0;
        QVERIFY2(WaitUntilReady(tracker, root_), when);
        const std::optional<Found> tracked =
            ReferenceWalk::Of(CountOrRebuilt(tracker, root_, fellBack));
        const std::optional<Found> found = FoundByFind(root_, ForRoot(prune, root_));
        QVERIFY2(found, when);
        const QByteArray message =
            QByteArray(when) + ": tracked " + Describe(tracked) + "; find " + Describe(found);
        QVERIFY2(tracked == found, message.constData());
    }

    std::optional<QTemporaryDir> dir_;
    QByteArray root_;
};

void TestTrackedExclusions::patternsLeaveOutWhatFindPrunes_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("prune");
    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("a name at any depth")
        << QStringList{"node_modules"} << QStringList{"-name", "node_modules"};
    QTest::newRow("a glob") << QStringList{"*.iso"} << QStringList{"-name", "*.iso"};
    QTest::newRow("folders only") << QStringList{"build/"}
                                  << QStringList{"-type", "d", "-name", "build"};
    QTest::newRow("anchored") << QStringList{"/build", "sub/cache"}
                              << QStringList{"-path", "%ROOT%/build", "-o", "-path",
                                             "%ROOT%/sub/cache"};
    QTest::newRow("double star") << QStringList{"**/cache/*.tmp"}
                                 << QStringList{"-regex", "%ROOTRE%/(.*/)?cache/[^/]*\\.tmp"};
    QTest::newRow("inside a folder")
        << QStringList{"deep/**"} << QStringList{"-path", "%ROOT%/deep/*"};
    QTest::newRow("escape and class") << QStringList{"\\*star", "[ab].c"}
                                      << QStringList{"-name", "\\*star", "-o", "-name", "[ab].c"};
    QTest::newRow("several") << QStringList{"node_modules", "*.iso", "build/", "deep/**"}
                             << QStringList{"-name",        "node_modules", "-o",    "-name",
                                            "*.iso",        "-o",           "-type", "d",
                                            "-name",        "build",        "-o",    "-path",
                                            "%ROOT%/deep/*"};
}

// After the build and after changes in and around what they leave out, the
// tracked count is what find lists with the same exclusions as -prune.
void TestTrackedExclusions::patternsLeaveOutWhatFindPrunes()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, prune);
    ChangeTracker tracker;
    tracker.Track(root_, ExclusionRules(StdPatterns(patterns)));
    CheckAgainstFind(tracker, prune, "built");
    QVERIFY(ChangeTree(root_));
    CheckAgainstFind(tracker, prune, "changed");
}

// The same folder tracked with other patterns is built again with them.
void TestTrackedExclusions::otherPatternsBuildTheTreeAgain()
{
    ChangeTracker tracker;
    tracker.Track(root_, ExclusionRules({"*.iso"}));
    CheckAgainstFind(tracker, {"-name", "*.iso"}, "first patterns");
    tracker.Track(root_, ExclusionRules({"node_modules", "build/"}));
    // Never a count made with the first patterns once the second are asked
    // for: either none, or one with the second.
    const std::optional<Found> right =
        FoundByFind(root_, {"-name", "node_modules", "-o", "-type", "d", "-name", "build"});
    if (const std::optional<ChangeTracker::Count> count = tracker.UpdateCount(root_))
        QCOMPARE(ReferenceWalk::Of(count), right);
    CheckAgainstFind(tracker, {"-name", "node_modules", "-o", "-type", "d", "-name", "build"},
                     "second patterns");
    QVERIFY(ChangeTree(root_));
    CheckAgainstFind(tracker, {"-name", "node_modules", "-o", "-type", "d", "-name", "build"},
                     "second patterns, changed");
    tracker.Track(root_);
    CheckAgainstFind(tracker, {}, "no patterns");
}

// Tracked again with the same patterns, the tree is neither built again nor
// read: the update after it costs what one with nothing changed costs (the
// file with a name "*.iso" leaves out is looked up at every update).
void TestTrackedExclusions::samePatternsChangeNothing()
{
    ChangeTracker tracker;
    tracker.Track(root_, ExclusionRules({"*.iso", "node_modules"}));
    CheckAgainstFind(tracker, {"-name", "*.iso", "-o", "-name", "node_modules"}, "built");
    quint64 before = tracker.StatCalls();
    QVERIFY(tracker.UpdateCount(root_).has_value());
    const quint64 unchanged = tracker.StatCalls() - before;
    before = tracker.StatCalls();
    tracker.Track(root_, ExclusionRules({"*.iso", "node_modules"}));
    QVERIFY(tracker.Ready(root_));
    QVERIFY(tracker.UpdateCount(root_).has_value());
    QCOMPARE(tracker.StatCalls() - before, unchanged);
}

// An excluded folder takes no watch, so what happens in it costs nothing;
// a folder renamed to an excluded name gives its watch back.
void TestTrackedExclusions::excludedFolderIsNeverWatched()
{
    ChangeTracker tracker;
    tracker.Track(root_);
    QVERIFY(WaitUntilReady(tracker, root_));
    const size_t all = tracker.WatchesInUse();
    tracker.Forget(root_);
    QVERIFY(QTest::qWaitFor([&] { return tracker.WatchesInUse() == 0; }, 10000));
    // node_modules twice (two folders), src/node_modules/x once.
    tracker.Track(root_, ExclusionRules({"node_modules"}));
    QVERIFY(WaitUntilReady(tracker, root_));
    QCOMPARE(tracker.WatchesInUse(), all - 3);
    const quint64 before = tracker.StatCalls();
    for (int i = 0; i < 50; ++i)
        QVERIFY(AppendBytes(root_ + "/node_modules/f" + QByteArray::number(i), 10));
    QVERIFY(tracker.UpdateCount(root_).has_value());
    QCOMPARE(tracker.StatCalls(), before);
    QVERIFY(::rename((root_ + "/deep").constData(), (root_ + "/node_modules/deep").constData()) ==
            0);
    CheckAgainstFind(tracker, {"-name", "node_modules"}, "moved in");
    // deep, deep/er, deep/er/cache
    QCOMPARE(tracker.WatchesInUse(), all - 6);
}

// A counted file that gets a second name the patterns leave out, and is
// written to through it: only the folder of that name hears of it, and the
// first name's folder must be read again all the same.
void TestTrackedExclusions::fileWrittenThroughAnExcludedNameIsFollowed()
{
    ChangeTracker tracker;
    tracker.Track(root_, ExclusionRules({"*.iso"}));
    CheckAgainstFind(tracker, {"-name", "*.iso"}, "built");
    QVERIFY(::link((root_ + "/src/b.c").constData(), (root_ + "/sub/new.iso").constData()) == 0);
    QVERIFY(AppendBytes(root_ + "/sub/new.iso", 5000));
    CheckAgainstFind(tracker, {"-name", "*.iso"}, "linked and written");
    QVERIFY(AppendBytes(root_ + "/sub/new.iso", 3000));
    CheckAgainstFind(tracker, {"-name", "*.iso"}, "written again");
}

QTEST_GUILESS_MAIN(TestTrackedExclusions)
#include "tst_TrackedExclusions.moc"
