// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/DeepChain.h"
#include "support/FakeFolderTree.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using Tree = FakeFolderTree;

namespace {

// The reference total: every entry that is not a folder, once by device and
// inode, on the folder's own volume, links not followed (GNU find).
qint64 ReferenceTotal(const QString& dir)
{
    QProcess find;
    // The folder goes in as the shell's $1, not spliced into the command text, so blanks, quotes
    // or $(...) in a path are not interpreted. The second "sh" only fills $0.
    find.start(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral("find -P \"$1\" -xdev ! -type d -printf '%D %i %s\\n' | sort -u"),
                QStringLiteral("sh"), dir});
    // A start that fails or a run past a minute gives -1, which the caller's check for more than 4
    // GiB turns into a test failure.
    if (!find.waitForFinished(60000))
        return -1;
    qint64 total = 0;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Two names of one inode print the same device, inode and size, so sort -u has already
        // merged them. The empty piece after the last newline has one field and is skipped.
        if (fields.size() == 3)
            total += fields[2].toLongLong();
    }
    return total;
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

void WriteFile(const QString& path, qint64 size)
{
    // Resizing sets the length without writing data, so the sizes in these tests cost almost no
    // disk space. A failed check returns from this helper alone: the test is marked failed but
    // runs on.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY(file.resize(size));
}

std::unique_ptr<FolderEnumerator> MakeEnumerator(const QString& kind)
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>();
    // Any other text ends up here too, so a misspelt row name would quietly test the one-thread
    // walk.
    return std::make_unique<LinuxFolderEnumerator>();
}

// Counts `path` with a real enumeration, the one-thread walk or the parallel
// read-ahead, and a pump of the given slice.
struct RealScan
{
    explicit RealScan(const QString& kind, int sliceMs = MessagePump::DefaultSliceMs)
        : enumerator(MakeEnumerator(kind)), pump(sliceMs)
    {}

    qint64 Count(const QString& path)
    {
        qint64 total = 0;
        // The path is passed as file system bytes with a slash at the end, the same form FakeScan
        // uses.
        scan.CountFolder(QFile::encodeName(path) + '/', total);
        return total;
    }

    // Members are built in the order they are declared, and scan is built from the two above it,
    // so it must stay last. Its callback holds this, so the struct must not be copied or moved.
    std::unique_ptr<FolderEnumerator> enumerator;
    MessagePump pump;
    // The callback looks this up at each call, so a test can set it after the scan has been built.
    std::function<void()> onPump = [] {};
    FolderScan scan{*enumerator, pump, [this](const QString&) { onPump(); }};
};

void BothEnumerations()
{
    // The column name must match the QFETCH in the tests that share these rows.
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

// Counts a fake tree with the pump running after every entry; records the
// spinner characters shown.
struct FakeScan
{
    explicit FakeScan(std::shared_ptr<Tree::Node> root) : tree(std::move(root)) {}

    qint64 Count()
    {
        qint64 total = 0;
        scan.CountFolder("/fake/", total);
        return total;
    }

    Tree tree;
    MessagePump pump{0};
    QString spinner;
    std::function<void()> onPump = [] {};
    FolderScan scan{tree, pump, [this](const QString& caption) {
                        // The caption is recorded before the hook runs, so the entry on which a
                        // test stops the scan is still in the spinner text.
                        spinner += caption;
                        onPump();
                    }};
};

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    // State is global. Without this reset before each test row, a stop flag or spinner position
    // would leak into the next one.
    void init() { State = ProgramState{}; }

    void fixtureTotalIsTheReference_data() { BothEnumerations(); }
    void fixtureTotalIsTheReference();
    void deepChainWithBoundedDescriptors_data() { BothEnumerations(); }
    void deepChainWithBoundedDescriptors();
    void unreadableFolderAddsNothing_data() { BothEnumerations(); }
    void unreadableFolderAddsNothing();

    void firstEntryOfEachLevelWhenAlreadyStopped_data();
    void firstEntryOfEachLevelWhenAlreadyStopped();
    void stopFromACommandEndsEveryLevel();
    void spinnerTurnsOncePerEntry();
    void totalsAre64Bit();
};

void TestFolderScan::fixtureTotalIsTheReference()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir d(root);
    QVERIFY(d.mkpath("deep/a/b/c/d/e/f/g/h/i/j"));
    QVERIFY(d.mkpath(".hiddenDir"));
    QVERIFY(d.mkpath("empty"));
    QVERIFY(d.mkpath("emptyTree/x/y"));
    WriteFile(root + "/visible.txt", 100);
    WriteFile(root + "/.hidden", 200);
    WriteFile(root + "/.hiddenDir/inner.bin", 300);
    WriteFile(root + "/deep/a/b/c/d/e/f/g/h/i/j/deep.dat", 400);
    WriteFile(root + "/hard1", 500);
    // One inode under two names in two folders: its 500 bytes must count once.
    QVERIFY(::link(qPrintable(root + "/hard1"), qPrintable(root + "/deep/hard2")) == 0);
    WriteFile(root + "/name with blanks 'single' \"double\" $(true)", 10);
    WriteFile(QFile::decodeName(QFile::encodeName(root) + "/caf\xe9"), 20);
    // Sparse: its apparent size takes the total past 4 GiB.
    WriteFile(root + "/sparse", 5LL << 30);
    // Following this link would count everything below "deep" a second time. A link counts by its
    // own size instead.
    QVERIFY(QFile::link("deep", root + "/link-to-dir"));
    // The two links point at each other and "self" points at its own folder, so a walk that
    // followed links would fail or go round in circles.
    QVERIFY(QFile::link("loop2", root + "/loop1"));
    QVERIFY(QFile::link("loop1", root + "/loop2"));
    QVERIFY(QFile::link(".", root + "/self"));
    // Opening a pipe that has no writer blocks, so a count that opened entries to measure them
    // would hang here.
    QVERIFY(::mkfifo(qPrintable(root + "/pipe"), 0600) == 0);

    const qint64 reference = ReferenceTotal(root);
    QVERIFY(reference > (4LL << 30));
    RealScan scan(enumeration);
    QCOMPARE(scan.Count(root), reference);
}

namespace {
// Whether the listing of folder `dir` gives a folder after `name`.
bool ListedAfter(const QString& dir, const char* name)
{
    // A folder that cannot be opened gives a null listing, which ends the loop at once with the
    // answer false.
    DIR* listing = ::opendir(qPrintable(dir));
    bool seen = false;
    bool after = false;
    while (dirent* entry = listing ? ::readdir(listing) : nullptr) {
        const bool dot =
            std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        // This is worked out before seen is updated, so the entry called name does not count as
        // coming after itself. A file system that reports no entry types gives false throughout.
        after = after || (seen && entry->d_type == DT_DIR && !dot);
        seen = seen || std::strcmp(entry->d_name, name) == 0;
    }
    if (listing)
        ::closedir(listing);
    return after;
}

} // namespace

void TestFolderScan::deepChainWithBoundedDescriptors()
{
    QFETCH(QString, enumeration);
    // At two bytes or more a level, the full path is over 20,000 bytes, far beyond the 4,096 that
    // Linux accepts in one call.
    constexpr int depth = 10000;
    QTemporaryDir dir;
    QVERIFY(DeepChain::Make(dir.path(), depth, 12345));
    // Declared after dir, so it runs first and takes the chain down before the temporary folder
    // removes itself.
    const auto cleanup = qScopeGuard([&] { DeepChain::Remove(dir.path()); });

    // Beside the chain, folders with a file in each, up to one that the
    // listing gives after the chain: it is met only once the walk is back.
    int besides = 0;
    // Listing order belongs to the file system, not to the names, so the loop adds a folder and
    // looks again. It gives up after 200.
    while (besides < 200 && !ListedAfter(dir.path(), "d")) {
        const QString folder = dir.path() + QStringLiteral("/s%1").arg(++besides);
        QVERIFY(QDir().mkdir(folder));
        WriteFile(folder + QStringLiteral("/f"), 1000);
    }

    RealScan scan(enumeration, 0);
    // Taken once the enumerator exists, so what its construction opened is part of the baseline.
    const int before = OpenDescriptors();
    int most = before;
    int pumps = 0;
    scan.onPump = [&] {
        // The chain alone gives about 30,000 entries, so this takes some 60 samples without
        // listing /proc for each one.
        if (++pumps % 500 == 0)
            most = qMax(most, OpenDescriptors());
    };
    QCOMPARE(scan.Count(dir.path()), 12345 + 1000 * besides);
    // Every level was read to its end, also those reopened on the way back:
    // ".", ".." and one more entry each, and four for each folder beside.
    QCOMPARE(scan.scan.EntriesVisited(), quint64(3 * (depth + 1) + 4 * besides));
    QVERIFY2(most <= before + int(LinuxFolderEnumerator::MaxOpenFolders) + 2,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(most).arg(before)));
    QCOMPARE(OpenDescriptors(), before);
}

void TestFolderScan::unreadableFolderAddsNothing()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    // Opened to everybody because the tree is built inside RunUnprivileged. Root would read a
    // folder of mode 0 regardless, and the test would prove nothing.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();

    // The lambda returns the reason for a failure, empty on success, because QVERIFY cannot return
    // from a function that yields a QString.
    const QString failure = RunUnprivileged([&]() -> QString {
        QDir d(root);
        if (!d.mkpath("a/locked/inner") || !d.mkpath("z"))
            return QStringLiteral("cannot build the tree");
        // Only 100 and 10 lie outside the locked folder. Anything leaking from it would add 1000
        // or 2000 and show in the total.
        for (const auto& [name, size] : {std::pair{"/a/before", 100},
                                         {"/a/locked/hidden", 1000},
                                         {"/a/locked/inner/deeper", 2000},
                                         {"/z/after", 10}}) {
            QFile file(root + name);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                return QStringLiteral("cannot write ") + name;
        }
        // Locked after its files are written, and unlocked after the count so that the temporary
        // folder can be deleted.
        if (::chmod(qPrintable(root + "/a/locked"), 0) != 0)
            return QStringLiteral("chmod failed");
        RealScan scan(enumeration);
        const qint64 total = scan.Count(root);
        ::chmod(qPrintable(root + "/a/locked"), 0700);
        return total == 110 ? QString() : QStringLiteral("counted %1, not 110").arg(total);
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestFolderScan::firstEntryOfEachLevelWhenAlreadyStopped_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("AbortScan") << false;
    QTest::newRow("Closing") << true;
}

void TestFolderScan::firstEntryOfEachLevelWhenAlreadyStopped()
{
    QFETCH(bool, closing);
    FakeScan scan(Tree::Folder(
        "", {Tree::Folder("a", {Tree::Folder("b", {Tree::File("b1", 1), Tree::File("b2", 2)}),
                                Tree::File("a1", 10)}),
             Tree::File("r1", 100)}));
    (closing ? State.Closing : State.AbortScan) = true;

    // Just b1 is added. A scan that ignored the flag would give 113.
    QCOMPARE(scan.Count(), 1);
    // a, b and b1: one entry on each level.
    QCOMPARE(scan.scan.EntriesVisited(), 3u);
    // Levels left early must close their folders as well.
    QCOMPARE(scan.tree.OpenFolders(), 0);
}

void TestFolderScan::stopFromACommandEndsEveryLevel()
{
    FakeScan scan(Tree::Folder(
        "", {Tree::Folder("a", {Tree::Folder("b", {Tree::File("b1", 1), Tree::File("b2", 2),
                                                   Tree::File("b3", 4)}),
                                Tree::File("a1", 10), Tree::File("a2", 20)}),
             Tree::File("r1", 100), Tree::File("r2", 200)}));
    // A command that the pump runs while b2 is in hand asks the scan to stop.
    int pumps = 0;
    scan.onPump = [&] {
        // The pumps follow a, b, b1 and b2, so the fourth belongs to b2. The timer makes the flag
        // change arrive through the event loop, as a click would.
        if (++pumps == 4)
            QTimer::singleShot(0, [] { State.AbortScan = true; });
    };

    // b2 is still added, then every level returns: nothing after it counts.
    QCOMPARE(scan.Count(), 3);
    QCOMPARE(scan.scan.EntriesVisited(), 4u);
}

void TestFolderScan::spinnerTurnsOncePerEntry()
{
    FakeScan scan(Tree::Folder(
        "",
        {Tree::Folder(".", {}), Tree::Folder("..", {}),
         Tree::Folder("sub", {Tree::Folder(".", {}), Tree::Folder("..", {}), Tree::File("x", 5)}),
         Tree::File("y", 6)}));
    State.SpinnerIndex = 3;

    QCOMPARE(scan.Count(), 11);
    // Seven entries, "." and ".." included (and never entered), from where
    // the previous scan left the spinner.
    QCOMPARE(scan.scan.EntriesVisited(), 7u);
    // The spinner is a cycle of four, so seven turns from index 3 end at (3 + 7) % 4 = 2.
    QCOMPARE(scan.spinner, QStringLiteral("/-\\|/-\\"));
    QCOMPARE(State.SpinnerIndex, quint8(2));
}

void TestFolderScan::totalsAre64Bit()
{
    FakeScan scan(
        Tree::Folder("", {Tree::File("big", 3LL << 31), Tree::File("bigger", 5LL << 32)}));
    // The sum is 27,917,287,424. Cut to 32 bits it would be 2,147,483,648, because the larger
    // file's low 32 bits are all zero.
    QCOMPARE(scan.Count(), (3LL << 31) + (5LL << 32));
}

BYTETALLY_TEST_MAIN(TestFolderScan)
#include "tst_FolderScan.moc"
