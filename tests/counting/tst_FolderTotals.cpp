// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/PrivateMounts.h"
#include "support/Unprivileged.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <map>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the per-folder totals of a scan against a tally made independently from the output of
// find, over a tree of awkward cases and with both enumerators. `main` first tries to enter a
// private mount namespace and keeps the reason for a refusal here; an empty string means
// `MakeTree` may try a mount. Each row then builds the tree, closes one folder, and as an
// unprivileged user runs find and the scan, after which `Compare` checks the figures and
// `CheckMarks` the marks. Smaller tests cover gathering turned off, a stopped walk and a folder
// that can be listed but not searched.
QString& MountRefusal()
{
    static QString refusal;
    return refusal;
}

// Sets the length without writing data, so a file's bytes and its allocated blocks can differ
// widely, and both are compared.
bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

bool Link(const QString& from, const QString& to)
{
    return ::link(qPrintable(from), qPrintable(to)) == 0;
}

// What a folder holds, as the test adds up find's lines.
struct Expected
{
    qint64 bytes = 0;
    // Includes the blocks of the folder itself and of the folders below it, whereas `bytes` leaves
    // out the size of folders.
    qint64 allocated = 0;
    // Everything below at any depth, each name of a hard-linked file included, but not the folder
    // itself.
    quint64 entries = 0;
    // Only files directly in the folder.
    qint64 ownBytes = 0;
};

// Every folder's figures from GNU find, below `root`: each entry adds to
// every folder above it, its bytes (not a folder's) and its blocks, as the
// walk counts them. A file with several names adds its bytes and blocks at
// its first name in find's order, which is the walk's: each folder's entries
// as the file system lists them, a subfolder's contents right after its
// entry (find keeps the listing's order below 10,000 entries a folder).
// Whatever lies on another volume than `root` adds nothing but the entry,
// as du -x has it; a folder that cannot be read adds its own blocks.
std::map<QByteArray, Expected> FindTotals(const QString& root, const QStringList& names)
{
    // What the patterns (plain names or globs of names here) leave out is
    // pruned.
    QStringList arguments{QStringLiteral("-P"), root, QStringLiteral("-xdev")};
    // For two patterns this yields `( -name A -o -name B ) -prune -o`, so a match is neither
    // printed nor descended into. No shell is involved, so parentheses and globs need no quoting.
    if (!names.isEmpty()) {
        arguments << QStringLiteral("(");
        for (const QString& name : names) {
            if (name != names.first())
                arguments << QStringLiteral("-o");
            arguments << QStringLiteral("-name") << name;
        }
        arguments << QStringLiteral(")") << QStringLiteral("-prune") << QStringLiteral("-o");
    }
    // Device, inode, link count, type, size, 512-byte blocks, then the path relative to `root`.
    // The path comes last because it may hold blanks, and a zero byte ends each record because a
    // name may hold a line break.
    arguments << QStringLiteral("-printf") << QStringLiteral("%D %i %n %y %s %b %P\\0");
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    // The exit status is not consulted: find also ends with an error when it meets a folder it
    // cannot open, and the tree has one on purpose.
    find.waitForFinished(60000);
    std::map<QByteArray, Expected> folders;
    std::set<std::pair<QByteArray, QByteArray>> linked;
    QByteArray rootDevice;
    for (const QByteArray& line : find.readAllStandardOutput().split('\0')) {
        qsizetype at = -1;
        // Leaves `at` on the sixth blank. In "5 77 1 f 10 8 name with blanks" that is the one
        // before "name", so the blanks in the path stay. The empty piece after the last zero byte
        // has no blank, gives -1 and is skipped.
        for (int field = 0; field < 6 && (at = line.indexOf(' ', at + 1)) >= 0; ++field) {
        }
        if (at < 0)
            continue;
        const QList<QByteArray> fields = line.left(at).split(' ');
        const QByteArray path = line.mid(at + 1);
        const bool folder = fields[3] == "d";
        // The start folder has an empty relative path. find prints a folder before its contents,
        // so the device is known before any other entry needs it.
        if (path.isEmpty())
            rootDevice = fields[0];
        const bool onTheVolume = fields[0] == rootDevice;
        qint64 bytes = folder ? 0 : fields[4].toLongLong();
        qint64 allocated = onTheVolume ? fields[5].toLongLong() * 512 : 0;
        // The first name of an inode keeps its figures and later ones add zero: x/h1, y/h2 and
        // y/z/h3 together give 70000 bytes, but three entries. Which folder gets the bytes depends
        // on the order of the lines.
        if (!folder && onTheVolume && fields[2].toInt() > 1 &&
            !linked.insert({fields[0], fields[1]}).second)
            bytes = allocated = 0;
        const qint64 ownBlocks = folder ? allocated : 0;
        if (folder) {
            // Also creates the map entry, without which an empty folder would be missing and the
            // number of folders would not match. Zeroing `allocated` afterwards keeps the loop
            // below from adding these blocks twice, as it adds `ownBlocks` itself.
            folders[path].allocated += ownBlocks;
            allocated = 0;
        }
        if (path.isEmpty())
            continue;
        QByteArray above = path;
        bool parent = true;
        // Climbs to the root, whose key is the empty path: "y/z/h3" adds to "y/z", "y" and "". The
        // body runs once even for an entry directly in the root, and only the first folder reached
        // gets `ownBytes`.
        do {
            const qsizetype slash = above.lastIndexOf('/');
            above = slash < 0 ? QByteArray() : above.left(slash);
            Expected& figures = folders[above];
            figures.bytes += bytes;
            figures.allocated += allocated + ownBlocks;
            ++figures.entries;
            if (parent)
                figures.ownBytes += bytes;
            parent = false;
        } while (!above.isEmpty());
    }
    return folders;
}

// The nasty cases of the counting tests, with hard links across folders, a
// folder too large for one job of the read-ahead, a folder closed to the
// user and, where this process may mount, another volume's mount point.
QString MakeTree(const QString& root)
{
    QDir d(root);
    // `ok` short-circuits the whole build, so after one failure nothing further is made and a
    // single message covers it.
    bool ok = d.mkpath("deep/a/b/c/d/e/f/g/h/i/j") && d.mkpath(".hiddenDir") && d.mkpath("empty") &&
              d.mkpath("emptyTree/x/y") && d.mkpath("x") && d.mkpath("y/z") &&
              d.mkpath("locked/inside") && d.mkpath("many") && d.mkpath("v/m") &&
              d.mkpath("src/node_modules/pkg");
    // Among these, "self" links to its own folder and would send a walk that follows links round
    // in circles, the pipe would block a reader that opened it, and "sparse" is 5 GiB long, more
    // than 32 bits can hold.
    ok = ok && WriteFile(root + "/visible.txt", 100) && WriteFile(root + "/.hidden", 200) &&
         WriteFile(root + "/.hiddenDir/inner.bin", 300) &&
         WriteFile(root + "/deep/a/b/c/d/e/f/g/h/i/j/deep.dat", 400000) &&
         WriteFile(root + "/hard1", 500) && Link(root + "/hard1", root + "/deep/hard2") &&
         WriteFile(root + "/x/h1", 70000) && Link(root + "/x/h1", root + "/y/h2") &&
         Link(root + "/x/h1", root + "/y/z/h3") &&
         WriteFile(root + "/name with blanks 'single' \"double\"", 10) &&
         WriteFile(QFile::decodeName(QFile::encodeName(root) + "/caf\xe9"), 20) &&
         WriteFile(root + "/sparse", 5LL << 30) && WriteFile(root + "/locked/secret", 9000) &&
         WriteFile(root + "/locked/inside/more", 9000) && WriteFile(root + "/v/beside", 3000) &&
         QFile::link("deep", root + "/link-to-dir") && QFile::link(".", root + "/self") &&
         ::mkfifo(qPrintable(root + "/pipe"), 0600) == 0 &&
         WriteFile(root + "/src/node_modules/pkg/x", 5000) &&
         WriteFile(root + "/src/a.iso", 80000) && WriteFile(root + "/src/main.c", 300) &&
         d.mkpath("many/node_modules");
    // Every fifth file has 5000 bytes and the others their own number, so a skipped or doubled
    // file with a size other than zero shifts the sum.
    for (int i = 0; ok && i < 1300; ++i)
        ok = WriteFile(root + QStringLiteral("/many/f%1").arg(i), i % 5 == 0 ? 5000 : i);
    for (int i = 0; ok && i < 40; ++i)
        ok = d.mkpath(QStringLiteral("many/sub%1/below").arg(i)) &&
             WriteFile(root + QStringLiteral("/many/sub%1/below/g").arg(i), 100 * i);
    if (!ok)
        return QStringLiteral("cannot build the tree");
    // Without a mount v/m stays an ordinary empty folder and the tree is still valid. With one,
    // the file written here lies on the other volume and must not turn up in the totals.
    if (MountRefusal().isEmpty() && MountTmpfs(QFile::encodeName(root + "/v/m")).isEmpty())
        ok = WriteFile(root + "/v/m/on-the-mount", 200000);
    if (!ok)
        return QStringLiteral("cannot write on the mount");
    return {};
}

std::unique_ptr<FolderEnumerator> Make(const QString& kind, int workers)
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(workers);
    // `workers` has no effect here.
    return std::make_unique<LinuxFolderEnumerator>();
}

// Where the gathered totals part from find's, or empty.
QString Compare(const FolderTotals& totals, const std::map<QByteArray, Expected>& expected)
{
    // Equal counts, together with each gathered path being found in the other set, leave no room
    // for a folder that only find has.
    if (totals.Count() != expected.size())
        return QStringLiteral("%1 folders gathered, find has %2")
            .arg(totals.Count())
            .arg(expected.size());
    for (FolderTotals::Index i = 0; i < totals.Count(); ++i) {
        const QByteArray path = totals.RelativePath(i);
        const auto found = expected.find(path);
        if (found == expected.end())
            return QStringLiteral("no folder %1 in find's").arg(QString::fromUtf8(path));
        const Expected& want = found->second;
        if (totals.Bytes(i) != want.bytes || totals.Allocated(i) != want.allocated ||
            totals.Entries(i) != want.entries || totals.OwnBytes(i) != want.ownBytes)
            return QStringLiteral("%1: bytes %2 allocated %3 entries %4 own %5, find %6 %7 %8 %9")
                .arg(QString::fromUtf8(path))
                .arg(totals.Bytes(i))
                .arg(totals.Allocated(i))
                .arg(totals.Entries(i))
                .arg(totals.OwnBytes(i))
                .arg(want.bytes)
                .arg(want.allocated)
                .arg(want.entries)
                .arg(want.ownBytes);
        // The lookup has to lead back to the same index, which also shows up two folders gathered
        // under one path.
        if (totals.Find(path) != i)
            return QStringLiteral("%1 is not found by its path").arg(QString::fromUtf8(path));
    }
    return {};
}

// Where the marks part from what the tree holds, or empty.
QString CheckMarks(const FolderTotals& totals, bool mounted, bool excluding)
{
    // Passes the index from `Find` straight on, so the folders asked for have to be in the totals.
    // `Compare` runs earlier and has established that.
    const auto marks = [&](const char* path) { return totals.Marks(totals.Find(path)); };
    // Leaving something out by pattern marks the folder but does not make it read in part: src
    // counts as read in full either way.
    if (marks("src") != (excluding ? FolderTotals::LeftOut : 0) ||
        !totals.ReadInFull(totals.Find("src")))
        return QStringLiteral("src is not marked for what the patterns left out");
    if (excluding && totals.Find("src/node_modules") != FolderTotals::NoFolder)
        return QStringLiteral("an excluded folder has totals");
    if (marks("locked") != FolderTotals::Unreadable)
        return QStringLiteral("locked is not marked unreadable");
    // Tested for equality, so the mark must stand alone: what was left out of src must not show at
    // the top, whereas the closed folder does.
    if (totals.ReadInFull(0) || marks("") != FolderTotals::MissingBelow)
        return QStringLiteral("the watched folder is not marked as missing what is below");
    // many holds an excluded folder in the pattern rows and v holds the mount point; neither makes
    // its parent incomplete.
    if (!totals.ReadInFull(totals.Find("many")) || !totals.ReadInFull(totals.Find("v")))
        return QStringLiteral("a folder read in full is marked otherwise");
    if (mounted && marks("v/m") != FolderTotals::NotEntered)
        return QStringLiteral("the mount point is not marked not entered");
    return {};
}

} // namespace

class TestFolderTotals : public QObject
{
    Q_OBJECT

private slots:
    void init() { State = ProgramState{}; }

    void everyFolderAsFindAddsItUp_data();
    void everyFolderAsFindAddsItUp();
    void notGatheredWhenTurnedOff();
    void noneFromAStoppedWalk();
    void folderListedButNotSearchedIsReadInPart_data();
    void folderListedButNotSearchedIsReadInPart();
};

void TestFolderTotals::everyFolderAsFindAddsItUp_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<int>("workers");
    QTest::addColumn<QStringList>("patterns");
    // Ten rows: each of the five enumerations without patterns and again with them.
    for (const QStringList& patterns : {QStringList(), QStringList{"node_modules", "*.iso"}}) {
        const char* left = patterns.isEmpty() ? "" : ", patterns";
        QTest::addRow("one thread%s", left) << QStringLiteral("single") << 0 << patterns;
        for (const int workers : {1, 2, 4, 16})
            QTest::addRow("parallel, %d workers%s", workers, left)
                << QStringLiteral("parallel") << workers << patterns;
    }
}

void TestFolderTotals::everyFolderAsFindAddsItUp()
{
    QFETCH(QString, enumeration);
    QFETCH(int, workers);
    QFETCH(QStringList, patterns);
    QTemporaryDir dir;
    // Lets the unprivileged user below enter the temporary folder, which is its owner's alone at
    // first.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();
    const QString made = MakeTree(root);
    QVERIFY2(made.isEmpty(), qPrintable(made));
    // Looked up while the tree is fresh. The file exists only if the mount succeeded, so this
    // needs no separate report from `MakeTree`.
    const bool mounted = QFile::exists(root + "/v/m/on-the-mount");
    // Guards run in reverse order, ahead of the removal of `dir`, which was declared first: the
    // closed folder is opened, the mount detached, and only then is the tree deleted. A mount
    // still in place would keep v/m from being removed.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(qPrintable(root + "/v/m"), MNT_DETACH);
    });
    // Comes after the build, which has to write into this folder.
    QVERIFY(::chmod(qPrintable(root + "/locked"), 0) == 0);
    const auto unlock = qScopeGuard([&] { ::chmod(qPrintable(root + "/locked"), 0700); });
    // As a user the permissions hold for.
    const QString failure = RunUnprivileged([&]() -> QString {
        // find runs as the same user as the scan, so both are stopped by the same closed folder.
        const std::map<QByteArray, Expected> expected = FindTotals(root, patterns);
        std::vector<std::string> rules;
        for (const QString& pattern : patterns)
            rules.push_back(pattern.toStdString());
        const std::unique_ptr<FolderEnumerator> enumerator = Make(enumeration, workers);
        MessagePump pump(0);
        FolderScan scan(*enumerator, pump, [](const QString&) {});
        qint64 total = 0;
        scan.CountFolder(QFile::encodeName(root) + '/', ExclusionRules(rules), total);
        const std::shared_ptr<const FolderTotals> totals = scan.FolderTotalsFound();
        if (!totals)
            return QStringLiteral("no folder totals");
        // Index 0 is the counted folder, so its figures have to agree with what the scan reports
        // for the whole count.
        if (totals->Bytes(0) != total || totals->Allocated(0) != scan.Findings().allocated ||
            totals->Entries(0) != scan.Findings().entries)
            return QStringLiteral("the watched folder's figures are not the count's");
        // The folders in many alone come to more than 80, so fewer than 60 means that find itself
        // went wrong, not the scan.
        if (expected.size() < 60)
            return QStringLiteral("find listed too little");
        if (QString differs = Compare(*totals, expected); !differs.isEmpty())
            return differs;
        return CheckMarks(*totals, mounted, !patterns.isEmpty());
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (!mounted)
        qInfo("no mount point in the tree: %s", qPrintable(MountRefusal()));
}

void TestFolderTotals::notGatheredWhenTurnedOff()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a/b"));
    LinuxFolderEnumerator enumerator;
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);
    QVERIFY(scan.FolderTotalsFound());
    // The counted folder, a and a/b.
    QCOMPARE(scan.FolderTotalsFound()->Count(), 3u);
    scan.setGatherFolderTotals(false);
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);
    // The same scan object held totals from the count before, so this also checks that they are
    // dropped and not handed out as if they were new.
    QVERIFY(!scan.FolderTotalsFound());
}

void TestFolderTotals::noneFromAStoppedWalk()
{
    QTemporaryDir dir;
    // Makes 40 folders, so the walk is far from its end when the tenth call of the callback stops
    // it.
    for (int i = 0; i < 20; ++i)
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a%1/b").arg(i)));
    LinuxFolderEnumerator enumerator;
    MessagePump pump(0);
    int entries = 0;
    // The user stops the count a few entries in, as a command in the pump would.
    FolderScan scan(enumerator, pump, [&](const QString&) {
        if (++entries == 10)
            State.AbortScan = true;
    });
    qint64 total = 0;
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);
    // Shows that the tenth call was reached; otherwise missing totals would prove nothing about
    // stopping. `init` clears the flag before the next test.
    QVERIFY(State.AbortScan);
    QVERIFY(!scan.FolderTotalsFound());
}

void TestFolderTotals::folderListedButNotSearchedIsReadInPart_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

void TestFolderTotals::folderListedButNotSearchedIsReadInPart()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath("a/listed"));
    QVERIFY(WriteFile(root + "/a/listed/f", 100));
    QVERIFY(WriteFile(root + "/a/g", 20));
    // Read permission without search permission: the names can be listed, but the file behind a
    // name cannot be examined. It is set last, as the file inside has to be written first.
    QVERIFY(::chmod(qPrintable(root + "/a/listed"), 0444) == 0);
    const auto restore = qScopeGuard([&] { ::chmod(qPrintable(root + "/a/listed"), 0700); });
    const QString failure = RunUnprivileged([&]() -> QString {
        const std::unique_ptr<FolderEnumerator> enumerator = Make(enumeration, 2);
        MessagePump pump(0);
        FolderScan scan(*enumerator, pump, [](const QString&) {});
        qint64 total = 0;
        scan.CountFolder(QFile::encodeName(root) + '/', total);
        const std::shared_ptr<const FolderTotals> totals = scan.FolderTotalsFound();
        if (!totals)
            return QStringLiteral("no folder totals");
        const FolderTotals::Index listed = totals->Find("a/listed");
        const FolderTotals::Index a = totals->Find("a");
        // The index is checked before it is used to ask for marks.
        if (listed == FolderTotals::NoFolder || totals->Marks(listed) != FolderTotals::ReadInPart)
            return QStringLiteral("a/listed is not marked read in part");
        // The 20 bytes are those of a/g. The 100 of a/listed/f cannot be learnt and must not be
        // guessed, so the mark on a has to tell that its sum is incomplete.
        if (totals->Marks(a) != FolderTotals::MissingBelow || totals->Bytes(a) != 20)
            return QStringLiteral("a does not tell what is missing below it");
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char** argv)
{
    // While the process has one thread: the namespace asks for it. Only as
    // root: a user namespace of its own would keep the unprivileged checks
    // from becoming "nobody".
    MountRefusal() = ::geteuid() == 0 ? EnterPrivateMountNamespace() : QStringLiteral("not root");
    // The refusal has been stored by now, before `qExec` starts the tests that read it. Without
    // root they still run, only with no mount point in the tree.
    QCoreApplication app(argc, argv);
    TestFolderTotals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FolderTotals.moc"
