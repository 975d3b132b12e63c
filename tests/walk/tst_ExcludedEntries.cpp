// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "walk/ExclusionRules.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// What GNU find reports for the tree at `root` with `prune` (find's
// expression for what is left out, "ROOT" standing for the root): the sum of
// the sizes of everything that is not a folder, and the number of entries
// below the root.
struct Reference
{
    // Stays -1 unless find ran to the end with exit code 0, so a caller's check for a total above
    // zero also catches a reference that could not be made.
    qint64 total = -1;
    quint64 entries = 0;
};

// Starts find directly, without a shell, so parentheses and globs reach it as they are and need no
// quoting. With prune {"-name", "*.log"} the command reads: find root -mindepth 1 ( -name *.log )
// -prune -o -printf "%y %s\n". Whatever matches is pruned with all below it, and the rest is
// printed.
Reference FindReference(const QString& root, QStringList prune)
{
    // The list is a copy, so the caller's expression keeps its "ROOT" and can serve for another
    // root.
    for (QString& argument : prune)
        argument.replace(QStringLiteral("ROOT"), root);
    // The root is no entry of its own, and with this depth find neither prints it nor tests it
    // against the expression.
    QStringList arguments{root, QStringLiteral("-mindepth"), QStringLiteral("1")};
    // The parentheses put -prune on the whole expression: find binds "and" tighter than -o, so
    // without them only the last alternative would be pruned. With nothing to prune they are left
    // out too, as find refuses an empty pair.
    if (!prune.isEmpty())
        arguments << QStringLiteral("(") << prune << QStringLiteral(")") << QStringLiteral("-prune")
                  << QStringLiteral("-o");
    // One line for each entry, its type letter and its size, such as "f 100". The doubled
    // backslash leaves the newline escape for find to interpret.
    arguments << QStringLiteral("-printf") << QStringLiteral("%y %s\\n");
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    Reference reference;
    if (!find.waitForFinished(60000) || find.exitCode() != 0)
        return reference;
    // Replaces the failure mark only now, so that the sum starts from zero.
    reference.total = 0;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the split yields an empty last piece that would
        // otherwise count as an entry.
        if (line.isEmpty())
            continue;
        ++reference.entries;
        // A folder counts as an entry but its own size stays out of the total. For "f 100" the two
        // characters before the number are skipped and 100 is added.
        if (!line.startsWith("d "))
            reference.total += line.mid(2).toLongLong();
    }
    return reference;
}

// The order of the conditions matters: the parent folders must exist before the file can be
// opened, and the first step that fails gives false.
bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(QByteArray(size, 'x')) == size;
}

// Every kind of thing a pattern may catch, each file of its own size.
bool BuildTree(const QString& root)
{
    // With sizes that differ, a file wrongly kept or dropped shows in the total. All of them add
    // up to 3923. The pattern "build/" drops build/out.o (500) and src/build/gen.c (60) but keeps
    // the plain file lib/build (70), for 3363; "build" drops that file as well, for 3293.
    const std::pair<const char*, qint64> files[] = {
        {"keep.txt", 100},
        {"notes.txt", 7},
        {"src/notes.txt", 3},
        {"node_modules/x.js", 1000},
        {"src/node_modules/y.js", 2000},
        {"src/main.c", 30},
        {"src/app.log", 40},
        {"app.log/inside", 5},
        {"build/out.o", 500},
        {"src/build/gen.c", 60},
        {"lib/build", 70},
        {"a/b/f", 6},
        {"a/c/b/g", 8},
        {"a/x/y/b/h", 9},
        {"b/i", 4},
        {"logs/today", 11},
        {"logs/old/y", 12},
        {"data/d", 13},
        {"sub/data", 14},
        {"deep/cache/q", 15},
        {"cache/r", 16},
    };
    for (const auto& [name, size] : files) {
        if (!WriteFile(root + QLatin1Char('/') + QLatin1String(name), size))
            return false;
    }
    // These folders hold no bytes, so whether the inner one was left out shows in the number of
    // entries alone.
    return QDir(root).mkpath(QStringLiteral("empty/node_modules"));
}

std::unique_ptr<FolderEnumerator> Make(const QString& kind)
{
    // Any other text gets the single enumerator, so the spelling here has to agree with the list
    // of enumerations that feeds the data tables.
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(2);
    return std::make_unique<LinuxFolderEnumerator>();
}

// The rules match bytes, so the patterns go through the same file name encoding as the root paths
// handed to the scan.
std::vector<std::string> Patterns(const QStringList& patterns)
{
    std::vector<std::string> bytes;
    for (const QString& pattern : patterns)
        bytes.push_back(QFile::encodeName(pattern).toStdString());
    return bytes;
}

// Carries the results out of Count, whose scan is gone when it returns. The opening has no initial
// value; Count sets it before anyone reads it.
struct Counted
{
    FolderEnumerator::RootOpening opening;
    qint64 total = 0;
    TreeFindings findings;
};

// Each call has a scan and a pump of its own, so no findings carry over from an earlier count. The
// enumerator belongs to the caller and may serve several counts, which the read-ahead test depends
// on.
Counted Count(FolderEnumerator& enumerator, const QByteArray& root,
              const ExclusionRules& exclusions)
{
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    Counted counted;
    // Has to run before the findings are taken, since it is the walk that fills them; it also
    // writes the total.
    counted.opening = scan.CountFolder(root, exclusions, counted.total);
    counted.findings = scan.Findings();
    return counted;
}

// An empty string means agreement, any other text is the failure message. The opening is judged
// first, as the numbers say nothing about a root that was not opened. If the message shows equal
// numbers on both sides, the count of unreadable folders is what differed.
QString Differs(const Counted& counted, const Reference& reference)
{
    if (counted.opening != FolderEnumerator::RootOpening::Opened)
        return QStringLiteral("not opened");
    if (counted.total == reference.total && counted.findings.entries == reference.entries &&
        counted.findings.unreadableFolders == 0)
        return {};
    return QStringLiteral("counted %1 bytes in %2 entries, find %3 in %4")
        .arg(counted.total)
        .arg(counted.findings.entries)
        .arg(reference.total)
        .arg(reference.entries);
}

const QStringList Enumerations{QStringLiteral("single"), QStringLiteral("parallel")};

} // namespace

// What a watch's patterns leave out adds nothing and is no entry, in both
// enumerations, as find with the same exclusions pruned reports.
class TestExcludedEntries : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each data row too, so global state left by one row does not reach
    // the next.
    void init() { State = ProgramState{}; }

    void countAsFindPrunes_data();
    void countAsFindPrunes();
    void deepTreeKeepsPathsForPatterns_data();
    void deepTreeKeepsPathsForPatterns();
    void readAheadOfTheNextWatchesKeepsTheirPatterns_data();
    void readAheadOfTheNextWatchesKeepsTheirPatterns();
    void excludedFolderIsNeverOpened_data();
    void excludedFolderIsNeverOpened();
};

// Each row states one exclusion twice, as patterns for the rules and as a find expression written
// by hand, so that the expected result does not come from the code under test.
void TestExcludedEntries::countAsFindPrunes_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("prune");
    struct Row
    {
        const char* name;
        QStringList patterns;
        QStringList prune;
    };
    const QString o = QStringLiteral("-o");
    const QString name = QStringLiteral("-name");
    const QString path = QStringLiteral("-path");
    const Row rows[] = {
        {"nothing left out", {}, {}},
        {"a name at any depth", {"node_modules"}, {name, "node_modules"}},
        {"a glob, a file and a folder", {"*.log"}, {name, "*.log"}},
        {"folders only", {"build/"}, {"-type", "d", name, "build"}},
        {"folder and file alike", {"build"}, {name, "build"}},
        {"anchored", {"/build"}, {path, "ROOT/build"}},
        {"anchored by an inner slash", {"src/build"}, {path, "ROOT/src/build"}},
        {"** between", {"a/**/b"}, {path, "ROOT/a/b", o, path, "ROOT/a/*/b"}},
        {"** at the end", {"logs/**"}, {path, "ROOT/logs/*"}},
        {"** at the start", {"**/cache"}, {name, "cache"}},
        {"a file", {"notes.txt"}, {name, "notes.txt"}},
        {"a folder and a file of one name", {"data"}, {name, "data"}},
        {"a class", {"[a-c]"}, {name, "[a-c]"}},
        {"several",
         {"node_modules", "*.log", "/build"},
         {name, "node_modules", o, name, "*.log", o, path, "ROOT/build"}},
    };
    // Every row runs once with each enumeration; the name of the enumeration goes into the row's
    // name to keep the names distinct.
    for (const QString& enumeration : Enumerations) {
        for (const Row& row : rows)
            QTest::addRow("%s, %s", qPrintable(enumeration), row.name)
                << enumeration << row.patterns << row.prune;
    }
}

void TestExcludedEntries::countAsFindPrunes()
{
    QFETCH(QString, enumeration);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, prune);
    QTemporaryDir dir;
    // Resolves links in the temporary path, so that find and the scan start from the same real
    // folder.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(BuildTree(root));
    const Reference reference = FindReference(root, prune);
    // Fails for the -1 of a find that did not work, and also for an expression that would leave
    // out every byte and so prove little.
    QVERIFY(reference.total > 0);

    const ExclusionRules exclusions(Patterns(patterns));
    const QByteArray path = QFile::encodeName(root);
    // With a trailing separator, as the count pass gives it, and without.
    for (const QByteArray& given : {path, path + '/'}) {
        // A new enumerator for each form of the path, so the second count cannot draw on anything
        // the first one read. One reference serves both, as the trailing separator must not change
        // the result.
        const Counted counted = Count(*Make(enumeration), given, exclusions);
        const QString differs = Differs(counted, reference);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
}

void TestExcludedEntries::deepTreeKeepsPathsForPatterns_data()
{
    QTest::addColumn<QString>("enumeration");
    for (const QString& enumeration : Enumerations)
        QTest::newRow(qPrintable(enumeration)) << enumeration;
}

// Folders deeper than one batch reads, below paths longer than an anchor
// spans: the read-ahead opens them from anchors and later jobs, and still
// matches anchored patterns against the whole path below the watched
// folder.
void TestExcludedEntries::deepTreeKeepsPathsForPatterns()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // Seventy names of 40 letters with the slashes between them make a chain of 2869 characters,
    // which leaves room for the root and the file names below the 4096 that Linux allows for a
    // path.
    const QString level(40, QLatin1Char('n'));
    QString chain;
    for (int depth = 0; depth < 70; ++depth) {
        // No slash before the first name: the chain is relative to the root, and the slash is
        // added where it is used.
        chain += (depth ? QStringLiteral("/") : QString()) + level;
        // True at depths 9, 19 and so on up to 69, which gives seven places with a build folder, a
        // log and a kept file.
        if (depth % 10 == 9) {
            // The size depends on the depth, 509 at the first place and 569 at the last, so
            // dropping the wrong build folder changes the total.
            QVERIFY(WriteFile(root + '/' + chain + QStringLiteral("/build/o"), 500 + depth));
            QVERIFY(WriteFile(root + '/' + chain + QStringLiteral("/x.log"), 40));
            QVERIFY(WriteFile(root + '/' + chain + QStringLiteral("/keep"), depth));
        }
    }
    QVERIFY(WriteFile(root + '/' + chain + QStringLiteral("/bottom"), 7));
    // Only the deepest build folder, by its full path; every log.
    const QString& deepest = chain;
    // The leading slash anchors the first pattern, so the six build folders higher up must still
    // count. What remains is 3204 bytes in those, 273 in the keep files and 7 at the bottom, 3484
    // in all.
    const QStringList patterns{'/' + deepest + QStringLiteral("/build"), QStringLiteral("*.log")};
    const Reference reference = FindReference(
        root,
        {QStringLiteral("-path"), QStringLiteral("ROOT/") + deepest + QStringLiteral("/build"),
         QStringLiteral("-o"), QStringLiteral("-name"), QStringLiteral("*.log")});
    QVERIFY(reference.total > 0);
    const Counted counted =
        Count(*Make(enumeration), QFile::encodeName(root), ExclusionRules(Patterns(patterns)));
    const QString differs = Differs(counted, reference);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// There is no column for the enumeration here, because the test announces its folders through
// Expect on the parallel enumerator.
void TestExcludedEntries::readAheadOfTheNextWatchesKeepsTheirPatterns_data()
{
    QTest::addColumn<bool>("openedWithOthers");
    QTest::newRow("opened with the patterns expected") << false;
    QTest::newRow("opened with other patterns") << true;
}

// The watched folders read ahead of their walks are read with their own
// patterns; an opening with other patterns than the ones expected counts
// with its own.
void TestExcludedEntries::readAheadOfTheNextWatchesKeepsTheirPatterns()
{
    QFETCH(bool, openedWithOthers);
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QStringList roots{base + QStringLiteral("/first"), base + QStringLiteral("/second"),
                            base + QStringLiteral("/third")};
    // The three trees are alike, so their counts can differ only through the patterns.
    for (const QString& root : roots)
        QVERIFY(BuildTree(root));
    // Runs in step with the roots and with the find expressions below: the same index picks the
    // folder, its patterns and the matching reference.
    const QList<QStringList> patterns{{QStringLiteral("node_modules")},
                                      {QStringLiteral("*.log"), QStringLiteral("/build")},
                                      {QStringLiteral("a/**/b")}};
    const QList<QStringList> prunes{
        {QStringLiteral("-name"), QStringLiteral("node_modules")},
        {QStringLiteral("-name"), QStringLiteral("*.log"), QStringLiteral("-o"),
         QStringLiteral("-path"), QStringLiteral("ROOT/build")},
        {QStringLiteral("-path"), QStringLiteral("ROOT/a/b"), QStringLiteral("-o"),
         QStringLiteral("-path"), QStringLiteral("ROOT/a/*/b")}};

    // The hook tells when a worker has read each watched folder.
    std::mutex mutex;
    // Shared between the hook and the waiting test, so both take the mutex. Set and mutex are
    // declared before the enumerator and therefore outlive it, which the hook needs as it holds
    // references to them.
    std::set<std::string> read;
    ParallelFolderEnumerator parallel(4, [&](const std::string& path) {
        const std::lock_guard lock(mutex);
        read.insert(path);
    });
    QList<WatchedRoot> expected;
    for (int i = 0; i < roots.size(); ++i)
        expected.append({.path = QFile::encodeName(roots[i]),
                         .exclusions = ExclusionRules(Patterns(patterns[i]))});
    parallel.Expect(expected);
    // Counting starts only after all three roots were read ahead. Without this wait a count could
    // come first and the read-ahead would go untested.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::lock_guard lock(mutex);
            for (const QString& root : roots) {
                if (!read.count(QFile::encodeName(root).toStdString()))
                    return false;
            }
            return true;
        },
        60000));

    for (int i = 0; i < roots.size(); ++i) {
        // The last one opened with the first one's patterns.
        const int used = openedWithOthers && i == roots.size() - 1 ? 0 : i;
        const Reference reference = FindReference(roots[i], prunes[used]);
        QVERIFY(reference.total > 0);
        const Counted counted =
            Count(parallel, expected[i].path, ExclusionRules(Patterns(patterns[used])));
        const QString differs = Differs(counted, reference);
        QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(roots[i], differs)));
    }
}

void TestExcludedEntries::excludedFolderIsNeverOpened_data()
{
    QTest::addColumn<QString>("enumeration");
    for (const QString& enumeration : Enumerations)
        QTest::newRow(qPrintable(enumeration)) << enumeration;
}

// An excluded folder is passed over without a look inside: one closed to
// the user neither counts nor is reported unreadable, and the read-ahead
// never reads it.
void TestExcludedEntries::excludedFolderIsNeverOpened()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    // A temporary folder is made for its owner alone. Opened to everybody here, it lets the
    // unprivileged code below build its tree inside.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    // Root may read a folder whatever its mode, so only without privileges does mode 0 really
    // close it. The lambda reports by text, empty for success, and the check is made outside,
    // since QVERIFY cannot return from a function that gives a value.
    const QString failure = RunUnprivileged([&]() -> QString {
        // The folder is closed last, because the file inside it could not be created afterwards.
        if (!WriteFile(root + QStringLiteral("/keep"), 10) ||
            !WriteFile(root + QStringLiteral("/sub/slow/inside"), 1000) ||
            !WriteFile(root + QStringLiteral("/sub/slow.iso"), 2000) ||
            ::chmod(qPrintable(root + QStringLiteral("/sub/slow")), 0) != 0)
            return QStringLiteral("cannot build the tree");
        const QByteArray path = QFile::encodeName(root);
        // Atomic, as the hook that raises it may run on a worker's thread.
        std::atomic<int> readsOfSlow = 0;
        // Not taken from Make, because the parallel enumerator needs the hook here.
        std::unique_ptr<FolderEnumerator> enumerator;
        if (enumeration == QLatin1String("parallel")) {
            enumerator = std::make_unique<ParallelFolderEnumerator>(
                2, [&, slow = (path + "/sub/slow").toStdString()](const std::string& read) {
                    if (read == slow)
                        ++readsOfSlow;
                });
        } else {
            // Without a hook the read counter stays 0; an attempt to open the closed folder would
            // show as an unreadable one instead.
            enumerator = std::make_unique<LinuxFolderEnumerator>();
        }
        // Has to run while the folder is still closed. Access is given back right after it and
        // before the checks, so the tree can be removed whichever way they end.
        const Counted counted =
            Count(*enumerator, path,
                  ExclusionRules(std::vector<std::string>{"slow", "*.iso", "no-such-name"}));
        ::chmod(qPrintable(root + QStringLiteral("/sub/slow")), 0700);
        // keep and sub.
        if (counted.opening != FolderEnumerator::RootOpening::Opened || counted.total != 10 ||
            counted.findings.entries != 2 || counted.findings.unreadableFolders != 0 ||
            readsOfSlow != 0)
            return QStringLiteral("counted %1 bytes in %2 entries, %3 unreadable, %4 reads")
                .arg(counted.total)
                .arg(counted.findings.entries)
                .arg(counted.findings.unreadableFolders)
                .arg(readsOfSlow.load());
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

BYTETALLY_TEST_MAIN(TestExcludedEntries)
#include "tst_ExcludedEntries.moc"
