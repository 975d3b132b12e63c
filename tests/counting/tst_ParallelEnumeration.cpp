#include "../support/ModalDriver.h"
#include "../support/RunningProgram.h"
#include "../support/TestMain.h"
#include "app/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "platform/ParallelFolderEnumerator.h"
#include "platform/Timer.h"
#include "ui/Unit1.h"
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

// The longest time between two firings of a 10 ms timer while it lives.
class GapWatch
{
public:
    GapWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_,
                         [this] { longest = qMax(longest, since_.restart()); });
        since_.start();
        timer_.start();
    }
    qint64 longest = 0;

private:
    QTimer timer_;
    QElapsedTimer since_;
};

} // namespace

class TestParallelEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void init() { State = ProgramState{}; }

    void blockedFolderLeavesTheWindowServed();
    void stoppingDropsTheQueuedWork();
};

void TestParallelEnumeration::blockedFolderLeavesTheWindowServed()
{
    RunningProgram program;
    program.Folder("A", 3, 10);
    program.Folder("A/slow", 2, 100);
    // Reading "slow" takes two seconds each time, as on a hung network
    // volume; the program must not notice but by waiting.
    std::atomic<int> slowReads = 0;
    program.Start({});
    Form1->UseFolderEnumerator(
        std::make_unique<ParallelFolderEnumerator>(2, [&slowReads](const std::string& path) {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, "/slow") == 0) {
                ++slowReads;
                std::this_thread::sleep_for(std::chrono::seconds(2));
            }
        }));
    Form1->Pump().setSliceMs(MessagePump::DefaultSliceMs);
    Form1->Watches().AddWatchRow(program.Path("A"), "A", "");

    // While the walk waits for the slow folder, the window goes on.
    QTRY_COMPARE(slowReads.load(), 1);
    qint64 longestGap = 0;
    {
        GapWatch gaps;
        QTest::qWait(500);
        longestGap = gaps.longest;
    }
    // Count now still works: the walk gives up its wait and starts over,
    // and so waits for the slow folder again.
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(slowReads.load(), 2, 5000);
    {
        GapWatch gaps;
        QTest::qWait(500);
        longestGap = qMax(longestGap, gaps.longest);
    }
    // So does Close.
    QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
    QTRY_VERIFY(!Form1->isVisible());
    QVERIFY2(longestGap <= 20,
             qPrintable(QStringLiteral("the window stood still %1 ms").arg(longestGap)));
    QVERIFY(State.Closing);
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

BYTETALLY_TEST_MAIN(TestParallelEnumeration)
#include "tst_ParallelEnumeration.moc"
