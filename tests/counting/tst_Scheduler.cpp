#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "support/PassWithoutWindow.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString FileName = QStringLiteral("Bytetall.ini");

void Append(const QString& path, qint64 bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(QByteArray(bytes, 'x')), bytes);
}

// A watched folder of three files (1,000 bytes in all) counted by a pass
// that hands it to a change tracker, which has finished building its tree.
struct TrackedFolder
{
    TrackedFolder()
    {
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        Append(dir.filePath("a"), 100);
        Append(dir.filePath("b"), 200);
        Append(dir.filePath("sub/c"), 700);
        pass.Watch(dir.path());
        pass.scheduler.CountPass();
        QCOMPARE(pass.window.watches.Row(1).SizeText, QByteArray("1,000"));
        QTRY_VERIFY(tracker.Ready(Root()));
    }
    QByteArray Root() const { return QFile::encodeName(dir.path()) + '/'; }
    QByteArray Size() const { return pass.window.watches.Row(1).SizeText; }

    QTemporaryDir dir;
    ChangeTracker tracker;
    PassWithoutWindow pass{std::make_unique<LinuxFolderEnumerator>(), &tracker};
};
} // namespace

// The commands the scheduler carries out on the watch list: bringing a pass
// forward for a new watch, and removing a watch now or after a pass.
class TestScheduler : public QObject
{
    Q_OBJECT

private slots:
    void init() { State = ProgramState{}; }

    void addBringsThePassForwardOnlyWhenIdle();
    void aSchedulerGoneLeavesTheTimerAlone();
    void removeWhileIdle_data();
    void removeWhileIdle();
    void removeThatWaitedForThePass();
    void failedSaveStillSettlesTheRequest();
    void laterPassesAskTheTracker();
    void countNowWalksInFull();
    void countNowRestartedByADialogStillWalksInFull();
    void treesOfRemovedWatchesAreForgotten();

private:
    static std::unique_ptr<PassWithoutWindow> Pass()
    {
        return std::make_unique<PassWithoutWindow>(std::make_unique<LinuxFolderEnumerator>());
    }
};

void TestScheduler::addBringsThePassForwardOnlyWhenIdle()
{
    const auto pass = Pass();
    Timer& timer1 = pass->window.timer1;
    pass->window.watches.AddWatchRow("/no/such/a", "a", "");
    QCOMPARE(timer1.Interval(), ProgramState::PromptPassMs);

    timer1.setInterval(60000);
    timer1.setEnabled(false);
    pass->window.watches.AddWatchRow("/no/such/b", "b", "");
    QCOMPARE(timer1.Interval(), 60000u);
    QVERIFY(!timer1.Enabled());
}

void TestScheduler::aSchedulerGoneLeavesTheTimerAlone()
{
    // The window makes a new scheduler when it changes enumeration; the old
    // one must stop listening to the watch list it outlives.
    FakeWindow window;
    LinuxFolderEnumerator enumerator;
    MessagePump pump{0};
    FolderScan scan{enumerator, pump, [](const QString&) {}};
    window.timer1.setInterval(60000);
    {
        Scheduler gone(window.timer1, window.watches, scan, window);
    }
    window.watches.AddWatchRow("/no/such/a", "a", "");
    QCOMPARE(window.timer1.Interval(), 60000u);
}

void TestScheduler::removeWhileIdle_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");

    QTest::newRow("only watch") << 1 << 1;
    QTest::newRow("first of three") << 3 << 1;
    QTest::newRow("last of three") << 3 << 3;
}

void TestScheduler::removeWhileIdle()
{
    QFETCH(int, count);
    QFETCH(int, row);

    TempCwd cwd;
    const auto pass = Pass();
    FakeWindow& window = pass->window;
    for (int i = 1; i <= count; ++i)
        window.watches.AddWatchRow("/no/" + QByteArray::number(i), "watch", "");

    pass->scheduler.RequestRemove(row);

    QCOMPARE(window.watches.WatchCount(), count - 1);
    for (int i = 1; i < count; ++i)
        QVERIFY(window.watches.Row(i).FolderPath != "/no/" + QByteArray::number(row));
    QCOMPARE(window.saves, 1);
    QCOMPARE(cwd.read("Bytetall.ini").count("\r\n"), 10 + count - 1);
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(window.removeEnabled);
    QVERIFY(window.timer1.Enabled());
}

void TestScheduler::removeThatWaitedForThePass()
{
    TempCwd cwd;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("A") && QDir(dir.path()).mkdir("B"));
    const auto pass = Pass();
    FakeWindow& window = pass->window;
    pass->Watch(dir.path() + "/A");
    pass->Watch(dir.path() + "/B");

    // As a running pass holds it: the requests are recorded, not carried out.
    window.timer1.setEnabled(false);
    pass->scheduler.RequestRemove(1);
    pass->scheduler.RequestEdit(1);
    QCOMPARE(window.watches.WatchCount(), 2);
    QCOMPARE(State.PendingRemoveRow, 1);
    QVERIFY(!window.removeEnabled);
    QCOMPARE(window.saves, 0);

    pass->scheduler.CountPass();

    QCOMPARE(window.watches.WatchCount(), 1);
    QCOMPARE(window.watches.Row(1).FolderPath, QFile::encodeName(dir.path() + "/B"));
    QCOMPARE(window.saves, 1);
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(window.removeEnabled);
    // The edit follows the removal with the timer still held by the pass.
    QCOMPARE(window.edits, 1);
    QVERIFY(!window.timerEnabledAtEdit);
    QVERIFY(window.timer1.Enabled());
    QCOMPARE(window.timer1.Interval(), 60000u);
}

void TestScheduler::failedSaveStillSettlesTheRequest()
{
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(FileName));
    const auto pass = Pass();
    FakeWindow& window = pass->window;
    window.watches.AddWatchRow("/a", "a", "");
    window.watches.AddWatchRow("/b", "b", "");

    QVERIFY_THROWS_EXCEPTION(FileError, pass->scheduler.RequestRemove(1));

    QCOMPARE(window.watches.WatchCount(), 1);
    QCOMPARE(window.watches.Row(1).FolderPath, QByteArray("/b"));
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(window.removeEnabled);
    QVERIFY(window.timer1.Enabled());
}

void TestScheduler::laterPassesAskTheTracker()
{
    TrackedFolder folder;
    const quint64 walked = folder.pass.scan.EntriesVisited();
    Append(folder.dir.filePath("sub/c"), 5000);
    folder.pass.log.texts.clear();

    folder.pass.scheduler.CountPass();

    QCOMPARE(folder.Size(), QByteArray("6,000"));
    QCOMPARE(folder.pass.scan.EntriesVisited(), walked);
    // The pass still shows that it counts before the total.
    QCOMPARE(folder.pass.log.texts[1], (QByteArrayList{"(1,000)...", "6,000"}));
}

void TestScheduler::countNowWalksInFull()
{
    TrackedFolder folder;
    const quint64 walked = folder.pass.scan.EntriesVisited();

    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();
    QCOMPARE(folder.Size(), QByteArray("1,000"));
    QVERIFY(folder.pass.scan.EntriesVisited() > walked);

    // The tree is built anew behind it, and the pass after asks it again.
    QTRY_VERIFY(folder.tracker.Ready(folder.Root()));
    const quint64 walkedAgain = folder.pass.scan.EntriesVisited();
    Append(folder.dir.filePath("a"), 1);
    folder.pass.scheduler.CountPass();
    QCOMPARE(folder.Size(), QByteArray("1,001"));
    QCOMPARE(folder.pass.scan.EntriesVisited(), walkedAgain);
}

void TestScheduler::countNowRestartedByADialogStillWalksInFull()
{
    TrackedFolder folder;
    const quint64 beforeFull = folder.pass.scan.EntriesVisited();
    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();
    const quint64 fullWalk = folder.pass.scan.EntriesVisited() - beforeFull;
    QTRY_VERIFY(folder.tracker.Ready(folder.Root()));

    // A dialog opened during the walk stops it and has the sweep start
    // again, as the pause of Preferences does.
    bool paused = false;
    folder.pass.log.onChange = [&](int, const QByteArray& text) {
        if (!paused && text.startsWith('(')) {
            paused = true;
            folder.pass.window.timer1.setTag(1);
            State.AbortScan = true;
        }
    };
    const quint64 before = folder.pass.scan.EntriesVisited();
    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();

    QVERIFY(paused);
    QVERIFY(folder.pass.scan.EntriesVisited() - before >= fullWalk);
    QCOMPARE(folder.Size(), QByteArray("1,000"));
}

void TestScheduler::treesOfRemovedWatchesAreForgotten()
{
    TempCwd cwd;
    TrackedFolder folder;
    QVERIFY(folder.tracker.WatchesInUse() > 0);

    folder.pass.scheduler.RequestRemove(1);
    folder.pass.scheduler.CountPass();

    QTRY_COMPARE(folder.tracker.WatchesInUse(), size_t(0));
}

BYTETALLY_TEST_MAIN(TestScheduler)
#include "tst_Scheduler.moc"
