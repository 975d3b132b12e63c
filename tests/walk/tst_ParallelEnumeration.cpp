// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/CountEngine.h"
#include "counting/FolderScan.h"
#include "platform/BackgroundPriority.h"
#include "platform/MessagePump.h"
#include "platform/Timer.h"
#include "support/MadeTree.h"
#include "support/ModalDriver.h"
#include "support/ReadGate.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"
#include "walk/ReadAhead.h"
#include "watchlist/WatchList.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int Threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

void WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.resize(size), qPrintable(path));
}

// What a walk met: one line per entry, with its path, reported size and
// kind; and the sizes added up.
struct Walked
{
    QStringList met;
    qint64 total = 0;
};

// Walks the tree at `root` through `enumerator` depth first, opening every
// subfolder or only every other one of each folder; `onEntry` is told of
// each entry.
Walked Walk(FolderEnumerator& enumerator, const QByteArray& root, bool everyOther,
            const std::function<void()>& onEntry = {})
{
    Walked walked;
    QStringList& met = walked.met;
    if (enumerator.OpenRoot(root) != FolderEnumerator::RootOpening::Opened)
        return walked;
    struct Level
    {
        QByteArray path;
        int subfolders = 0;
    };
    std::vector<Level> levels{{root}};
    FolderEntry entry;
    while (!levels.empty()) {
        if (!enumerator.Next(entry)) {
            enumerator.Close();
            levels.pop_back();
            continue;
        }
        const QByteArray path = levels.back().path + '/' + entry.name.toByteArray();
        met << QString::fromUtf8(path) + QLatin1Char(' ') + QString::number(entry.size) +
                   (entry.isDirectory ? QStringLiteral(" folder") : QString());
        walked.total += entry.size;
        if (onEntry)
            onEntry();
        if (!entry.isDirectory || entry.name == "." || entry.name == "..")
            continue;
        if (everyOther && levels.back().subfolders++ % 2 == 1)
            continue;
        if (enumerator.OpenChild(entry.name) == FolderEnumerator::ChildOpening::Opened)
            levels.push_back({path});
    }
    return walked;
}

// A folder of many small subfolders: more than a job reads of one folder.
bool MakeWide(const QByteArray& root)
{
    const QByteArray wide = root + "/wide";
    if (!MadeTree::Folder(wide))
        return false;
    for (int i = 0; i < 2500; ++i) {
        const QByteArray sub = wide + "/s" + QByteArray::number(i);
        if (!MadeTree::Folder(sub) || !MadeTree::Files(sub, 3))
            return false;
    }
    return true;
}

// A chain deeper than a job reads, with files and a side folder on every
// level.
bool MakeDeep(const QByteArray& root)
{
    QByteArray level = root;
    for (int depth = 0; depth < 150; ++depth) {
        level += "/d";
        if (!MadeTree::Folder(level) || !MadeTree::Files(level, 20) ||
            !MadeTree::Folder(level + "/side") || !MadeTree::Files(level + "/side", 5))
            return false;
    }
    return true;
}

// A folder with the shape that held up the read-ahead: a few files, a
// subfolder whose burst of files is more than a job reads, then small
// subfolders that a later job reads.
bool MakeBurstFolder(const QByteArray& folder, int burst)
{
    return MadeTree::Folder(folder) && MadeTree::Files(folder, 1, "h") &&
           MadeTree::Folder(folder + "/sub2") && MadeTree::Folder(folder + "/sub2/burst") &&
           MadeTree::Files(folder + "/sub2/burst", burst) && MadeTree::Folder(folder + "/sub1") &&
           MadeTree::Files(folder + "/sub1", 27) && MadeTree::Folder(folder + "/sub3") &&
           MadeTree::Files(folder + "/sub3", 6) && MadeTree::Folder(folder + "/sub0") &&
           MadeTree::Files(folder + "/sub0", 9) && MadeTree::Files(folder, 1, "c");
}

// Three levels of small folders, each leaf holding `files` files, in the
// shape of a system tree; the leaves named in `bursts` hold a burst folder.
bool MakeAreas(const QByteArray& root, int areas, int parts, int leaves, int files,
               const QSet<int>& bursts = {}, int burst = 0)
{
    int leafNumber = 0;
    for (int a = 0; a < areas; ++a) {
        const QByteArray area = root + "/area" + QByteArray::number(a);
        if (!MadeTree::Folder(area))
            return false;
        for (int p = 0; p < parts; ++p) {
            const QByteArray part = area + "/part" + QByteArray::number(p);
            if (!MadeTree::Folder(part))
                return false;
            for (int l = 0; l < leaves; ++l, ++leafNumber) {
                const QByteArray leaf = part + "/leaf" + QByteArray::number(l);
                if (!MadeTree::Folder(leaf) || !MadeTree::Files(leaf, files))
                    return false;
                if (bursts.contains(leafNumber) && !MakeBurstFolder(leaf + "/F", burst))
                    return false;
            }
        }
    }
    return true;
}

// Burst folders at several depths, among small folders.
bool MakeBursts(const QByteArray& root)
{
    QByteArray level = root;
    for (int depth = 0; depth < 4; ++depth) {
        level += "/level";
        if (!MadeTree::Folder(level) || !MadeTree::Files(level, 3) ||
            !MakeAreas(level, 1, 3, 4, 2, {depth * 3 + 1}, 4500))
            return false;
    }
    return true;
}

// Many small folders, two levels of them, some with a third.
bool MakeManySmall(const QByteArray& root)
{
    for (int a = 0; a < 40; ++a) {
        const QByteArray outer = root + "/a" + QByteArray::number(a);
        if (!MadeTree::Folder(outer))
            return false;
        for (int b = 0; b < 40; ++b) {
            const QByteArray inner = outer + "/b" + QByteArray::number(b);
            if (!MadeTree::Folder(inner) || !MadeTree::Files(inner, 2) ||
                (b % 5 == 0 &&
                 (!MadeTree::Folder(inner + "/c") || !MadeTree::Files(inner + "/c", 1))))
                return false;
        }
    }
    return true;
}

// Areas of small folders with burst folders spread among them, the first
// area bursting, the second not; a few names of one file in far apart
// folders.
bool MakeMixed(const QByteArray& root)
{
    if (!MadeTree::Folder(root + "/one") ||
        !MakeAreas(root + "/one", 2, 4, 12, 8, {4, 17, 40, 52, 75}, 4200) ||
        !MadeTree::Folder(root + "/two") || !MakeAreas(root + "/two", 3, 4, 12, 8))
        return false;
    return ::link((root + "/one/area0/part0/leaf0/f1").constData(),
                  (root + "/two/area2/part3/leaf11/linked").constData()) == 0;
}

// A folder large enough that several workers size it, before small folders
// and after some.
bool MakeLarge(const QByteArray& root)
{
    return MadeTree::Folder(root + "/before") && MakeAreas(root + "/before", 1, 2, 30, 3) &&
           MadeTree::Folder(root + "/large") && MadeTree::Files(root + "/large", 13000) &&
           MadeTree::Folder(root + "/after") && MakeAreas(root + "/after", 2, 3, 30, 3);
}

bool MakeShape(const QString& shape, const QByteArray& root)
{
    const QHash<QString, bool (*)(const QByteArray&)> makers{
        {QStringLiteral("wide"), MakeWide},     {QStringLiteral("deep"), MakeDeep},
        {QStringLiteral("bursts"), MakeBursts}, {QStringLiteral("many small"), MakeManySmall},
        {QStringLiteral("mixed"), MakeMixed},   {QStringLiteral("large folder"), MakeLarge},
    };
    return makers.value(shape)(root);
}

} // namespace

class TestParallelEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void init() { State = ProgramState{}; }

    void walkMatchesTheOneThreadWalk_data();
    void walkMatchesTheOneThreadWalk();
    void folderReplacedMidCountLendsNothing();
    void readAheadStopsAtItsBound();
    void walkEndsWhateverTheBound_data();
    void walkEndsWhateverTheBound();
    void blockedFolderLeavesTheWindowServed();
    void stoppingDropsTheQueuedWork();
    void workersReadAtLowPriority();
    void nextWatchedFoldersAreReadAhead();
    void watchedFolderChangedAfterItsReadAhead_data();
    void watchedFolderChangedAfterItsReadAhead();
};

void TestParallelEnumeration::walkMatchesTheOneThreadWalk_data()
{
    QTest::addColumn<bool>("everyOther");
    QTest::newRow("every folder") << false;
    QTest::newRow("every other folder") << true;
}

void TestParallelEnumeration::walkMatchesTheOneThreadWalk()
{
    QFETCH(bool, everyOther);
    // More than a read-ahead job holds: a folder of many small subfolders,
    // a folder of files large enough that several workers size it, and a
    // chain deeper than a job reads.
    QTemporaryDir dir;
    QDir root(dir.path());
    for (int i = 0; i < 1500; ++i) {
        const QString sub = QStringLiteral("wide/s%1").arg(i);
        QVERIFY(root.mkpath(i % 100 == 0 ? sub + QStringLiteral("/inner") : sub));
        WriteFile(root.filePath(sub + QStringLiteral("/f")), i);
        if (i % 100 == 0)
            WriteFile(root.filePath(sub + QStringLiteral("/inner/g")), 7);
    }
    QVERIFY(root.mkpath(QStringLiteral("big")));
    for (int i = 0; i < 13000; ++i)
        WriteFile(root.filePath(QStringLiteral("big/f%1").arg(i)), i);
    // Names of one file far apart in the large folder: counted once.
    for (int i = 0; i < 3; ++i)
        QVERIFY(::link(qPrintable(root.filePath(QStringLiteral("big/f%1").arg(i * 5000))),
                       qPrintable(root.filePath(QStringLiteral("big/link%1").arg(i)))) == 0);
    QString chain = QStringLiteral("chain");
    for (int i = 0; i < 70; ++i)
        chain += QStringLiteral("/c");
    QVERIFY(root.mkpath(chain));
    WriteFile(root.filePath(chain + QStringLiteral("/bottom")), 99);
    QVERIFY(::link(qPrintable(root.filePath(QStringLiteral("big/f1234"))),
                   qPrintable(root.filePath(chain + QStringLiteral("/hard")))) == 0);

    const QByteArray path = QFile::encodeName(dir.path());
    LinuxFolderEnumerator single;
    const QStringList expected = Walk(single, path, everyOther).met;
    QVERIFY2(expected.size() > 3000, qPrintable(QString::number(expected.size()) +
                                                expected.join(QLatin1Char(10)).right(1500)));
    ParallelFolderEnumerator parallel(2);
    // Twice: the second walk takes nothing over from the first.
    for (int round = 0; round < 2; ++round) {
        const QStringList met = Walk(parallel, path, everyOther).met;
        QCOMPARE(met.size(), expected.size());
        QCOMPARE(met, expected);
    }
}

void TestParallelEnumeration::folderReplacedMidCountLendsNothing()
{
    // More subfolders than one job reads: the rest are read later by name
    // from the folder that holds them.
    constexpr int subfolders = 3000;
    QTemporaryDir dir;
    QDir root(dir.path());
    for (int i = 0; i < subfolders; ++i)
        QVERIFY(root.mkpath(QStringLiteral("x/s%1").arg(i)));
    const QString x = root.filePath(QStringLiteral("x"));
    // The folder is put aside while the first subfolders are read, and
    // another one with the same subfolder names, holding large files, takes
    // its place.
    std::atomic<bool> replaced = false;
    ParallelFolderEnumerator enumerator(2, [&](const std::string& path) {
        if (replaced || !QString::fromStdString(path).endsWith(QLatin1String("/x/s10")))
            return;
        replaced = true;
        QDir().rename(x, x + QStringLiteral("-old"));
        for (int i = 0; i < subfolders; ++i) {
            const QString sub = x + QStringLiteral("/s%1").arg(i);
            QDir().mkpath(sub);
            QFile(sub + QStringLiteral("/big")).open(QIODevice::WriteOnly);
            QFile::resize(sub + QStringLiteral("/big"), 1000000);
        }
    });
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);

    QVERIFY(replaced);
    QVERIFY(QFileInfo::exists(x + QStringLiteral("/s2999/big")));
    // The old folder's subfolders hold nothing; none of the new one's large
    // files was taken for theirs.
    QCOMPARE(total, 0);
}

void TestParallelEnumeration::readAheadStopsAtItsBound()
{
    // Several times the subfolders the read-ahead may hold: the watched
    // folder's listing fills a batch, so each of them is read at the top of
    // a batch of its own.
    constexpr int subfolders = 8000;
    constexpr int workers = 2;
    QTemporaryDir dir;
    for (int i = 0; i < subfolders; ++i)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("s%1").arg(i)));
    std::atomic<int> reads = 0;
    ParallelFolderEnumerator enumerator(workers, [&](const std::string&) { ++reads; });

    // The walk stands still in the watched folder: the workers stop once
    // they are as far ahead as they may be.
    QCOMPARE(enumerator.OpenRoot(QFile::encodeName(dir.path())),
             FolderEnumerator::RootOpening::Opened);
    QTRY_VERIFY_WITH_TIMEOUT(!enumerator.ReadingAhead(), 60000);
    // The watched folder, then the subfolders: jobs start while fewer than
    // the bound wait, and each of the jobs under way when it is reached
    // brings at most one chunk, one of which is already counted.
    const int bound = int(ParallelFolderEnumerator::MaxBatchesAhead);
    const int allowance = workers * (int(ParallelFolderEnumerator::ChunkEntries) - 1);
    QVERIFY2(reads >= 1 + bound && reads <= 1 + bound + allowance,
             qPrintable(QStringLiteral("%1 folders read ahead, bound %2 + %3")
                            .arg(reads.load() - 1)
                            .arg(bound)
                            .arg(allowance)));

    // Walking on, the walk finds every one of them.
    int opened = 0;
    FolderEntry entry;
    while (enumerator.Next(entry)) {
        if (entry.isDirectory && entry.name != "." && entry.name != ".." &&
            enumerator.OpenChild(entry.name) == FolderEnumerator::ChildOpening::Opened) {
            ++opened;
            while (enumerator.Next(entry)) {
            }
            enumerator.Close();
        }
    }
    enumerator.Close();
    QCOMPARE(opened, subfolders);
}

void TestParallelEnumeration::walkEndsWhateverTheBound_data()
{
    QTest::addColumn<QString>("shape");
    for (const char* shape : {"wide", "deep", "bursts", "many small", "mixed", "large folder"})
        QTest::newRow(shape) << QString::fromLatin1(shape);
}

void TestParallelEnumeration::walkEndsWhateverTheBound()
{
    QFETCH(QString, shape);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(MakeShape(shape, root));
    LinuxFolderEnumerator single;
    const Walked expected = Walk(single, root, false);
    QVERIFY(expected.met.size() > 3000);

    // However little the read-ahead may hold, the folder the walk waits for
    // is read. A walk that gets no entry for seconds on end, even on a
    // loaded machine where the idle-priority workers read slowly, has
    // stalled: its wait is given up, and the test says where.
    constexpr int stallSeconds = 10;
    const ParallelFolderEnumerator::Bound bounds[] = {
        {.batches = 1, .entries = 1},
        {.batches = 2, .entries = 100},
        {.batches = 16, .entries = 2000},
        {.batches = 128, .entries = 20000},
    };
    for (const int workers : {2, 5}) {
        for (const ParallelFolderEnumerator::Bound& bound : bounds) {
            ParallelFolderEnumerator parallel(workers, {}, bound);
            QDeadlineTimer deadline(stallSeconds * 1000);
            bool stalled = false;
            QByteArray stalledIn;
            // Once stalled, the walk gives up every wait, and so ends soon.
            parallel.setWaitHandler([&] {
                if (!stalled && deadline.hasExpired()) {
                    stalled = true;
                    stalledIn = parallel.TopPath();
                }
                return !stalled;
            });
            const Walked walked = Walk(parallel, root, false,
                                       [&] { deadline.setRemainingTime(stallSeconds * 1000); });
            const QString run =
                QStringLiteral("%1 workers, at most %2 batches and %3 entries ahead")
                    .arg(workers)
                    .arg(bound.batches)
                    .arg(bound.entries);
            QVERIFY2(!stalled,
                     qPrintable(QStringLiteral("%1: the walk waited in .%2 for more than %3 s")
                                    .arg(run, QString::fromUtf8(stalledIn))
                                    .arg(stallSeconds)));
            QVERIFY2(walked.met.size() == expected.met.size() && walked.total == expected.total,
                     qPrintable(QStringLiteral("%1: %2 entries, %3 bytes; alone %4 and %5")
                                    .arg(run)
                                    .arg(walked.met.size())
                                    .arg(walked.total)
                                    .arg(expected.met.size())
                                    .arg(expected.total)));
            QCOMPARE(walked.met, expected.met);
        }
    }
}

void TestParallelEnumeration::blockedFolderLeavesTheWindowServed()
{
    RunningProgram program;
    program.Folder("A", 3, 10);
    program.Folder("A/slow", 2, 100);
    // Reading "slow" is held up until the test ends, as on a hung network
    // volume; the program must not notice but by waiting.
    auto gate = std::make_shared<ReadGate>();
    std::atomic<int> slowReads = 0;
    const auto release = qScopeGuard([&] { gate->Open(); });
    program.Start({});
    Form1->Engine().UseFolderEnumerator(
        std::make_unique<ParallelFolderEnumerator>(2, [gate, &slowReads](const std::string& path) {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, "/slow") == 0) {
                ++slowReads;
                gate->Pass();
            }
        }));
    Form1->Engine().Pump().setSliceMs(MessagePump::DefaultSliceMs);

    // While the walk waits for the slow folder, a timer goes on firing. The
    // test acts from its firings, as a user would while the walk waits: then
    // Count now, which gives the wait up and counts again from the first
    // watch, so that the walk waits for the slow folder a second time; then
    // Close.
    constexpr int wanted = 10;
    int ticks[2] = {0, 0};
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const int read = slowReads;
        // Once a wait has had its click, the firings until the next wait are
        // not counted: on a loaded machine the idle-priority worker may take
        // a while to reach the slow folder again.
        if (read < 1 || read > 2 || gate->Waiting() != read || ticks[read - 1] >= wanted) {
            sinceTick.invalidate();
            return;
        }
        if (sinceTick.isValid())
            longestGap = qMax(longestGap, sinceTick.elapsed());
        sinceTick.start();
        if (++ticks[read - 1] < wanted)
            return;
        sinceTick.invalidate();
        QTest::mouseClick(read == 1 ? Form1->cmdCountNow : Form1->cmdClose, Qt::LeftButton);
    });
    ticker.start();
    Form1->Watches().AddWatchRow(program.Path("A"), "A", "");

    QVERIFY(QTest::qWaitFor([] { return !Form1->isVisible(); }, 30000));
    QCOMPARE(ticks[0], wanted);
    QCOMPARE(ticks[1], wanted);
    QCOMPARE(slowReads.load(), 2);
    QVERIFY(State.Closing);
    // Served through the wait, not only now and then: on a loaded machine a
    // timer is late by tens of milliseconds, not by seconds. How smoothly it
    // is served is measured by the benchmark (bytetally-bench --block).
    QVERIFY2(longestGap <= 500,
             qPrintable(QStringLiteral("the window stood still %1 ms").arg(longestGap)));
}

void TestParallelEnumeration::stoppingDropsTheQueuedWork()
{
    QTemporaryDir dir;
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 40; ++b)
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a%1/b%2/c").arg(a).arg(b)));
    }
    const int threadsBefore = Threads();
    ParallelFolderEnumerator enumerator(2);
    const int idleThreads = Threads();
    QCOMPARE(idleThreads, threadsBefore + 2);
    MessagePump pump(0);
    int entries = 0;
    FolderScan scan(enumerator, pump, [&](const QString&) {
        if (++entries == 300)
            State.AbortScan = true;
    });

    qint64 total = 0;
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);
    QVERIFY(scan.EntriesVisited() < 400);
    // Nothing is kept or read for the walk that stopped, and no thread was
    // added for it.
    QTRY_COMPARE(enumerator.WorkAhead(), size_t(0));
    QCOMPARE(Threads(), idleThreads);

    // The enumeration serves the next walk whole.
    State.AbortScan = false;
    const quint64 before = scan.EntriesVisited();
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);
    // ".", ".." and the folders below, on every level.
    QCOMPARE(scan.EntriesVisited() - before, quint64(2 + 40 + 40 * (2 + 40 + 40 * (3 + 2))));
}

void TestParallelEnumeration::workersReadAtLowPriority()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    for (int i = 0; i < 20; ++i)
        QVERIFY(root.mkpath(QStringLiteral("a/s%1").arg(i)));
    // A system may refuse the idle disk class (a container's filter); the
    // lowest processor priority (nice 19) is always granted.
    BackgroundPriority::Outcome granted;
    std::thread([&] { granted = BackgroundPriority::LowerThisThread(); }).join();
    QVERIFY(granted.lowScheduling);
    std::atomic<int> reads = 0;
    std::atomic<int> notIdle = 0;
    ParallelFolderEnumerator enumerator(2, [&](const std::string&) {
        ++reads;
        if (!BackgroundPriority::ThisThreadSchedulesLow() ||
            (granted.idleDisk && !BackgroundPriority::ThisThreadHasIdleDiskClass()))
            ++notIdle;
    });
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    scan.CountFolder(QFile::encodeName(dir.path()) + '/', total);

    QVERIFY(reads > 20);
    QCOMPARE(notIdle.load(), 0);
    // The window thread keeps its own priority.
    QVERIFY(!BackgroundPriority::ThisThreadSchedulesLow());
    QVERIFY(!BackgroundPriority::ThisThreadHasIdleDiskClass());
}

namespace {

// The paths a read hook was called with, from any thread.
class ReadLog
{
public:
    void Add(const std::string& path)
    {
        const std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    bool Has(const QByteArray& path)
    {
        const std::lock_guard lock(mutex_);
        return paths_.count(path.toStdString()) > 0;
    }

private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

} // namespace

void TestParallelEnumeration::nextWatchedFoldersAreReadAhead()
{
    // A list of small watches: each is read while the one before is walked,
    // by the workers there are, and counted as the one-thread walk counts it.
    constexpr int watches = 40;
    constexpr int workers = 2;
    QTemporaryDir dir;
    QByteArrayList roots;
    for (int i = 0; i < watches; ++i) {
        const QByteArray root = QFile::encodeName(dir.path()) + "/w" + QByteArray::number(i);
        QVERIFY(MadeTree::Folder(root) && MadeTree::Files(root, 2 + i % 3) &&
                MadeTree::Folder(root + "/sub") && MadeTree::Files(root + "/sub", 1));
        roots << root + '/';
    }
    auto log = std::make_shared<ReadLog>();
    ParallelFolderEnumerator parallel(workers, [log](const std::string& path) { log->Add(path); });
    // Workers of enumerations gone before may still be ending.
    const int idleThreads = Threads();
    LinuxFolderEnumerator single;
    parallel.Expect(roots);

    for (int i = 0; i < watches; ++i) {
        const Walked walked = Walk(parallel, roots[i], false);
        // As many of the next ones as there are workers, before their walk
        // opens them.
        for (int next = i + 1; next <= i + workers && next < watches; ++next) {
            QVERIFY2(QTest::qWaitFor([&] { return log->Has(roots[next].chopped(1)); }, 20000),
                     qPrintable(QStringLiteral("watch %1 not read ahead of its walk").arg(next)));
        }
        const Walked expected = Walk(single, roots[i], false);
        QCOMPARE(walked.met.size(), 2 + (2 + i % 3) + 1 + 3);
        QCOMPARE(walked.met, expected.met);
        QCOMPARE(walked.total, expected.total);
    }
    // The workers read for every watch: none was started for one.
    QVERIFY(Threads() <= idleThreads);
}

void TestParallelEnumeration::watchedFolderChangedAfterItsReadAhead_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("removed") << QStringLiteral("removed");
    QTest::newRow("replaced") << QStringLiteral("replaced");
    QTest::newRow("written long after") << QStringLiteral("written long after");
}

void TestParallelEnumeration::watchedFolderChangedAfterItsReadAhead()
{
    // The walk counts the watched folder as it is when the walk opens it,
    // not as it was read ahead: a folder gone or put in its place since, or
    // changed since its reading was too long ago to stand for now.
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QByteArray first = QFile::encodeName(dir.path()) + "/first";
    const QByteArray watched = QFile::encodeName(dir.path()) + "/watched";
    QVERIFY(MadeTree::Folder(first) && MadeTree::Files(first, 3));
    QVERIFY(MadeTree::Folder(watched) && (change == "removed" || MadeTree::Files(watched, 2)));
    std::atomic<bool> read = false;
    std::atomic<bool> changed = true;
    ParallelFolderEnumerator parallel(2, [&](const std::string& path) {
        if (path != watched.toStdString() || read)
            return;
        // Changed as it is read ahead.
        if (change == "removed") {
            changed = ::rmdir(watched.constData()) == 0;
        } else if (change == "replaced") {
            changed = ::rename(watched.constData(), (watched + "-old").constData()) == 0 &&
                      MadeTree::Folder(watched) && MadeTree::Files(watched, 5, "new");
        }
        read = true;
    });
    parallel.Expect({first + '/', watched + '/'});
    QCOMPARE(Walk(parallel, first + '/', false).met.size(), 5);
    QVERIFY(QTest::qWaitFor([&] { return read.load(); }, 20000));
    QVERIFY(changed);
    if (change == "written long after") {
        QTest::qWait(int(std::chrono::milliseconds(ReadAhead::Foreseen::FreshFor).count()) + 200);
        QVERIFY(MadeTree::Files(watched, 1, "later"));
    }

    if (change == "removed") {
        QCOMPARE(parallel.OpenRoot(watched + '/'), FolderEnumerator::RootOpening::NotFound);
        return;
    }
    LinuxFolderEnumerator single;
    const Walked expected = Walk(single, watched + '/', false);
    QCOMPARE(expected.met.size(), change == "replaced" ? 2 + 5 : 2 + 2 + 1);
    QCOMPARE(Walk(parallel, watched + '/', false).met, expected.met);
}

BYTETALLY_TEST_MAIN(TestParallelEnumeration)
#include "tst_ParallelEnumeration.moc"
