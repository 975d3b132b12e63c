// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/BackgroundPriority.h"
#include "platform/MessagePump.h"
#include "platform/Timer.h"
#include "support/ModalDriver.h"
#include "support/ReadGate.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"
#include "watchlist/WatchList.h"

#include <atomic>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>
#include <thread>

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

// Walks the tree at `root` through `enumerator` depth first, opening every
// subfolder or only every other one of each folder; one line per entry met,
// with its path, reported size and kind.
QStringList Walk(FolderEnumerator& enumerator, const QByteArray& root, bool everyOther)
{
    QStringList met;
    if (enumerator.OpenRoot(root) != FolderEnumerator::RootOpening::Opened)
        return met;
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
        if (!entry.isDirectory || entry.name == "." || entry.name == "..")
            continue;
        if (everyOther && levels.back().subfolders++ % 2 == 1)
            continue;
        if (enumerator.OpenChild(entry.name) == FolderEnumerator::ChildOpening::Opened)
            levels.push_back({path});
    }
    return met;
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
    void blockedFolderLeavesTheWindowServed();
    void stoppingDropsTheQueuedWork();
    void workersReadAtIdlePriority();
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
    const QStringList expected = Walk(single, path, everyOther);
    QVERIFY2(expected.size() > 3000, qPrintable(QString::number(expected.size()) +
                                                expected.join(QLatin1Char(10)).right(1500)));
    ParallelFolderEnumerator parallel(2);
    // Twice: the second walk takes nothing over from the first.
    for (int round = 0; round < 2; ++round) {
        const QStringList met = Walk(parallel, path, everyOther);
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
    Form1->UseFolderEnumerator(
        std::make_unique<ParallelFolderEnumerator>(2, [gate, &slowReads](const std::string& path) {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, "/slow") == 0) {
                ++slowReads;
                gate->Pass();
            }
        }));
    Form1->Pump().setSliceMs(MessagePump::DefaultSliceMs);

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

void TestParallelEnumeration::workersReadAtIdlePriority()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    for (int i = 0; i < 20; ++i)
        QVERIFY(root.mkpath(QStringLiteral("a/s%1").arg(i)));
    // A system may refuse the idle disk class (a container's filter); the
    // processor's idle class is always granted.
    BackgroundPriority::Outcome granted;
    std::thread([&] { granted = BackgroundPriority::LowerThisThread(); }).join();
    QVERIFY(granted.idleScheduling);
    std::atomic<int> reads = 0;
    std::atomic<int> notIdle = 0;
    ParallelFolderEnumerator enumerator(2, [&](const std::string&) {
        ++reads;
        if (!BackgroundPriority::ThisThreadSchedulesIdle() ||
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
    QVERIFY(!BackgroundPriority::ThisThreadSchedulesIdle());
    QVERIFY(!BackgroundPriority::ThisThreadHasIdleDiskClass());
}

BYTETALLY_TEST_MAIN(TestParallelEnumeration)
#include "tst_ParallelEnumeration.moc"
