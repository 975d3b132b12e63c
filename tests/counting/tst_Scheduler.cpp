// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "support/LongPathFixture.h"
#include "support/PassWithoutWindow.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <climits>
#include <fcntl.h>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Runs count passes over folders built on disk and checks what reaches the rows of the watch list,
// the pass recorder and the saved settings. Several tests change a tree between two calls of
// CountPass and compare EntriesVisited before and after: the same number means that the change
// tracker gave the answer, a higher one that folders were walked. State is shared with the
// scheduler, so it is set back before a test starts. Tests that remove a watch through the
// scheduler first make a TempCwd, since the removal saves this settings file to the current
// directory.
const QString FileName = QStringLiteral("Bytetall.ini");

// Append mode creates a missing file, so the same call builds the trees and later makes their
// files grow. A failed check returns from this function alone: the test is marked as failed, but
// its caller goes on.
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
    // The files must be on disk before the pass, and the pass must run before the wait, since it
    // is the pass that gives the folder to the tracker. 100 + 200 + 700 bytes make the 1,000 that
    // the tests start from.
    TrackedFolder()
    {
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        Append(dir.filePath("a"), 100);
        Append(dir.filePath("b"), 200);
        Append(dir.filePath("sub/c"), 700);
        pass.Watch(dir.path());
        pass.scheduler.CountPass();
        QCOMPARE(pass.window.watches.Row(1).SizeText, QByteArray("1,000"));
        // The tracker builds its tree after the pass has returned. A test that went on without
        // this wait could see its next pass walk the folder instead of asking the tracker.
        QTRY_VERIFY(tracker.Ready(Root()));
    }
    // The folder's raw bytes with a slash at the end, which is the form the tests here pass to
    // Ready.
    QByteArray Root() const { return QFile::encodeName(dir.path()) + '/'; }
    QByteArray Size() const { return pass.window.watches.Row(1).SizeText; }

    QTemporaryDir dir;
    // Declared before the pass, which holds its address: members are destroyed in reverse order,
    // so the tracker outlives the pass, and the folder on disk outlives both.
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
    // Qt Test calls this before each test function, and again for each data row, so a stop or a
    // pending removal left by one test can't reach the next.
    void init() { State = ProgramState{}; }

    void addBringsThePassForwardOnlyWhenIdle();
    void aSchedulerGoneLeavesTheTimerAlone();
    void removeWhileIdle_data();
    void removeWhileIdle();
    void removeThatWaitedForThePass();
    void failedSaveStillSettlesTheRequest();
    void laterPassesAskTheTracker();
    void laterPassesAskTheTrackerBesideAFolderListedButNotSearchable();
    void countNowWalksInFull();
    void countNowRestartedByADialogStillWalksInFull();
    void treesOfRemovedWatchesAreForgotten();
    void passRecorderGetsEveryFinishedCount();
    void restartedSweepRecordsAWatchOnce();
    void passEndingInAnErrorIsRecorded();
    void changeOfTheTotalAfterRealPasses();
    void pathLongerThanTheSystemTakesIsCounted_data();
    void pathLongerThanTheSystemTakesIsCounted();

private:
    // No tracker is handed over here, so the counts of such a pass come from walking the folders.
    static std::unique_ptr<PassWithoutWindow> Pass()
    {
        return std::make_unique<PassWithoutWindow>(std::make_unique<LinuxFolderEnumerator>());
    }
};

// Adds one row with the timer running and one with it off. The first must shorten the interval to
// PromptPassMs, the second must leave both interval and timer as they were.
void TestScheduler::addBringsThePassForwardOnlyWhenIdle()
{
    const auto pass = Pass();
    Timer& timer1 = pass->window.timer1;
    pass->window.watches.AddWatchRow("/no/such/a", "a", "");
    QCOMPARE(timer1.Interval(), ProgramState::PromptPassMs);

    timer1.setInterval(60000);
    // A timer that is off is how a running pass looks to the scheduler. Bringing the next pass
    // forward now would start it inside the current one.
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
    WatchCounter counter{scan};
    window.timer1.setInterval(60000);
    {
        // Lives for this block alone and is destroyed before the row is added below. A connection
        // it left behind would still react to that row and change the interval from 60000.
        Scheduler gone(window.timer1, window.watches, counter, window);
    }
    window.watches.AddWatchRow("/no/such/a", "a", "");
    QCOMPARE(window.timer1.Interval(), 60000u);
}

// Rows count from 1. The cases take the list's sole row, its first and its last, where an index
// that is off by one would remove the wrong watch or none.
void TestScheduler::removeWhileIdle_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");

    QTest::newRow("only watch") << 1 << 1;
    QTest::newRow("first of three") << 3 << 1;
    QTest::newRow("last of three") << 3 << 3;
}

// The timer is on, so RequestRemove carries out the removal and the save itself, with no pass
// needed to settle it.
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
    // The paths are numbered as the rows were, so the removed row's number names the one path that
    // must be gone. With a single watch the loop has nothing to check.
    for (int i = 1; i < count; ++i)
        QVERIFY(window.watches.Row(i).FolderPath != "/no/" + QByteArray::number(row));
    QCOMPARE(window.saves, 1);
    // Ten lines don't depend on the watches, and each watch left adds one: removing one of three
    // leaves 10 + 3 - 1 = 12 line ends.
    QCOMPARE(cwd.read("Bytetall.ini").count("\r\n"), 10 + count - 1);
    // -1 stands for no removal waiting; other values are the row to remove.
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(window.removeEnabled);
    QVERIFY(window.timer1.Enabled());
}

// Requests made while a pass holds the timer are kept in State until the pass ends. The test makes
// a removal and an edit, checks that neither has happened, and then lets CountPass settle both.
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
    // The remove command stays off while one removal waits, as State has room for a single row.
    QVERIFY(!window.removeEnabled);
    QCOMPARE(window.saves, 0);

    pass->scheduler.CountPass();

    QCOMPARE(window.watches.WatchCount(), 1);
    // B was row 2 and has moved up to row 1, so a row number kept from before the removal would no
    // longer name the same watch.
    QCOMPARE(window.watches.Row(1).FolderPath, QFile::encodeName(dir.path() + "/B"));
    QCOMPARE(window.saves, 1);
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(window.removeEnabled);
    // The edit follows the removal with the timer still held by the pass.
    QCOMPARE(window.edits, 1);
    // Had the timer been on during the edit, a new pass could have begun while the edit was still
    // open.
    QVERIFY(!window.timerEnabledAtEdit);
    QVERIFY(window.timer1.Enabled());
    QCOMPARE(window.timer1.Interval(), 60000u);
}

// The row is removed before the save is tried, so the error reaches the caller with the watch
// already gone. The request must still be cleared and the timer and command turned on again, or no
// later pass or removal could run.
void TestScheduler::failedSaveStillSettlesTheRequest()
{
    TempCwd cwd;
    // A directory with the settings file's name can't be opened for writing. Unlike a read-only
    // file, this stops the save for root as well.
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
    // The pass follows at once, with no wait, so the tracker must take in this growth by the time
    // it is asked: 1,000 + 5,000 = 6,000.
    Append(folder.dir.filePath("sub/c"), 5000);
    // Drops the texts of the fixture's own pass, so that the list for row 1 holds those of the
    // next pass alone.
    folder.pass.log.texts.clear();

    folder.pass.scheduler.CountPass();

    QCOMPARE(folder.Size(), QByteArray("6,000"));
    QCOMPARE(folder.pass.scan.EntriesVisited(), walked);
    // The pass still shows that it counts before the total.
    QCOMPARE(folder.pass.log.texts[1], (QByteArrayList{"(1,000)...", "6,000"}));
}

// A folder that can be listed but not searched must not make later passes fall back to a full
// walk. The body runs without privileges because root passes permission checks. It reports trouble
// as text, since the return inside QVERIFY doesn't fit a lambda that returns a QString.
void TestScheduler::laterPassesAskTheTrackerBesideAFolderListedButNotSearchable()
{
    QTemporaryDir dir;
    // Opens the folder to all users, so that the unprivileged code can create its tree in a
    // directory owned by the user who runs the test.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();
    const QString failure = RunUnprivileged([&]() -> QString {
        QDir d(root);
        if (!d.mkpath("listed/sub") || !d.mkpath("open"))
            return QStringLiteral("cannot build the tree");
        QFile listedFile(root + QStringLiteral("/listed/k"));
        QFile openFile(root + QStringLiteral("/open/f"));
        if (!listedFile.open(QIODevice::WriteOnly) || !listedFile.resize(10) ||
            !openFile.open(QIODevice::WriteOnly) || !openFile.resize(100))
            return QStringLiteral("cannot write the files");
        // Read permission without search permission: the name k can be listed, but its size can't
        // be read. Its 10 bytes therefore stay out of the totals, which are 100 and then 1,100.
        if (::chmod(qPrintable(root + QStringLiteral("/listed")), 0400) != 0)
            return QStringLiteral("chmod failed");
        // Gives the permission back on every way out, so that the temporary directory can be
        // emptied. Being declared before the tracker and the pass, it runs after both are
        // destroyed.
        const auto reopen =
            qScopeGuard([&] { ::chmod(qPrintable(root + QStringLiteral("/listed")), 0700); });
        ChangeTracker tracker;
        PassWithoutWindow pass{std::make_unique<LinuxFolderEnumerator>(), &tracker};
        pass.Watch(root);
        pass.scheduler.CountPass();
        if (!QTest::qWaitFor([&] { return tracker.Ready(QFile::encodeName(root) + '/'); }, 60000))
            return QStringLiteral("the tracker never follows the tree");
        const quint64 walked = pass.scan.EntriesVisited();
        if (!openFile.resize(1100))
            return QStringLiteral("cannot grow the file");
        pass.scheduler.CountPass();
        const std::optional<WatchCount> count = pass.window.watches.LastCount(1);
        // The right size alone would not do, as a walk finds it too. Full must be false and the
        // number of visited entries unchanged.
        if (pass.window.watches.Row(1).SizeText != "1,100" || !count || count->Full ||
            pass.scan.EntriesVisited() != walked)
            return QStringLiteral("walked in full: ") +
                   QString::fromUtf8(pass.window.watches.Row(1).SizeText);
        // An empty text means success to the check after the lambda.
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestScheduler::countNowWalksInFull()
{
    TrackedFolder folder;
    const quint64 walked = folder.pass.scan.EntriesVisited();

    // Asked for before the pass that has to honour it. Without this call the tracker, which is
    // ready, would answer and no entry would be visited.
    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();
    QCOMPARE(folder.Size(), QByteArray("1,000"));
    QVERIFY(folder.pass.scan.EntriesVisited() > walked);

    // The tree is built anew behind it, and the pass after asks it again.
    QTRY_VERIFY(folder.tracker.Ready(folder.Root()));
    const quint64 walkedAgain = folder.pass.scan.EntriesVisited();
    // One byte is enough to tell a fresh answer from the old total: 1,001 instead of 1,000.
    Append(folder.dir.filePath("a"), 1);
    folder.pass.scheduler.CountPass();
    QCOMPARE(folder.Size(), QByteArray("1,001"));
    QCOMPARE(folder.pass.scan.EntriesVisited(), walkedAgain);
}

// The wish for a full walk must survive a restart of the sweep. The test measures one undisturbed
// full walk, then stops a second one at its start and compares the entries visited.
void TestScheduler::countNowRestartedByADialogStillWalksInFull()
{
    TrackedFolder folder;
    const quint64 beforeFull = folder.pass.scan.EntriesVisited();
    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();
    // The entries of one complete walk, used below as the least that the interrupted pass has to
    // visit.
    const quint64 fullWalk = folder.pass.scan.EntriesVisited() - beforeFull;
    QTRY_VERIFY(folder.tracker.Ready(folder.Root()));

    // A dialog opened during the walk stops it and has the sweep start
    // again, as the pause of Preferences does.
    bool paused = false;
    // A text that begins with a bracket, such as "(1,000)...", is set when a row's count begins,
    // so the stop comes during the count. The flag lets it happen once; otherwise each restart
    // would be stopped again and the pass would not end.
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
    // The stopped walk may add some entries of its own, hence at least and not equal. A restart
    // that asked the tracker would fall short of a whole walk.
    QVERIFY(folder.pass.scan.EntriesVisited() - before >= fullWalk);
    QCOMPARE(folder.Size(), QByteArray("1,000"));
}

void TestScheduler::treesOfRemovedWatchesAreForgotten()
{
    TempCwd cwd;
    TrackedFolder folder;
    // Makes sure that there is something to release, as the zero at the end would prove nothing
    // otherwise.
    QVERIFY(folder.tracker.WatchesInUse() > 0);

    folder.pass.scheduler.RequestRemove(1);
    // The pass after the removal has no watch left to count, which is what lets the tracker drop
    // the tree.
    folder.pass.scheduler.CountPass();

    QTRY_COMPARE(folder.tracker.WatchesInUse(), size_t(0));
}

// Overlapping folders with a missing one between them show that the recorder gets finished counts
// in row order, without a gap for the row that failed. Further passes then check the tracker's
// figures and a pass with no counts.
void TestScheduler::passRecorderGetsEveryFinishedCount()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    Append(dir.filePath("a"), 100);
    Append(dir.filePath("sub/c"), 900);
    const QByteArray path = QFile::encodeName(dir.path());
    ChangeTracker tracker;
    PassWithoutWindow pass(std::make_unique<LinuxFolderEnumerator>(), &tracker);
    pass.window.watches.AddWatchRow(path, "the tree", "");
    pass.window.watches.AddWatchRow("/no/such/folder", "missing", "");
    pass.window.watches.AddWatchRow(path + "/sub", "below", "");
    QList<QList<WatchCount>> passes;
    pass.scheduler.setPassRecorder([&](const QList<WatchCount>& counts) { passes << counts; });

    const QDateTime before = QDateTime::currentDateTimeUtc();
    pass.scheduler.CountPass();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(passes.size(), 1);
    // The missing folder has no count; the others in row order.
    QCOMPARE(passes[0].size(), 2);
    const WatchCount& first = passes[0][0];
    QCOMPARE(first.FolderPath, path);
    QCOMPARE(first.Description, QByteArray("the tree"));
    QCOMPARE(first.Total, qint64(1000));
    // The entries a, sub and sub/c; "." and ".." are not counted here, though EntriesVisited
    // includes them.
    QCOMPARE(first.Entries, quint64(3));
    QCOMPARE(first.UnreadableFolders, quint32(0));
    QVERIFY(first.FirstUnreadable.isEmpty());
    QVERIFY(first.Full);
    // Times taken around the pass bound both the end of the count and its duration, whatever the
    // speed of the machine.
    QVERIFY(first.Finished >= before && first.Finished <= after);
    QCOMPARE(first.Finished.timeSpec(), Qt::UTC);
    QVERIFY(first.DurationMs >= 0 && first.DurationMs <= before.msecsTo(after));
    QCOMPARE(passes[0][1].FolderPath, path + "/sub");
    QCOMPARE(passes[0][1].Total, qint64(900));
    QCOMPARE(passes[0][1].Entries, quint64(1));
    // What the grid's row keeps is what was recorded.
    QCOMPARE(pass.window.watches.LastCount(1)->Total, qint64(1000));
    QVERIFY(!pass.window.watches.LastCount(2));

    // Later passes ask the tracker, which gives the same figures.
    QTRY_VERIFY(tracker.Ready(path + '/') && tracker.Ready(path + "/sub/"));
    // The new file lies in both watched trees: the totals become 1,005 and 905, the entries 4 and
    // 2.
    Append(dir.filePath("sub/d"), 5);
    pass.scheduler.CountPass();
    QCOMPARE(passes.size(), 2);
    QCOMPARE(passes[1].size(), 2);
    QCOMPARE(passes[1][0].Total, qint64(1005));
    QCOMPARE(passes[1][0].Entries, quint64(4));
    QVERIFY(!passes[1][0].Full);
    QCOMPARE(passes[1][1].Entries, quint64(2));

    // A pass that counts nothing is recorded too, empty.
    pass.window.watches.RemoveWatchRow(3);
    // Row 3 went first because removing row 1 moves the others up. The missing folder is what
    // remains.
    pass.window.watches.RemoveWatchRow(1);
    pass.scheduler.CountPass();
    QCOMPARE(passes.size(), 3);
    QVERIFY(passes[2].isEmpty());
}

// A restart counts the first watch a second time within the same pass. The recorder must still be
// called once, with one count for each watch.
void TestScheduler::restartedSweepRecordsAWatchOnce()
{
    QTemporaryDir dir;
    for (const char* name : {"one", "two"}) {
        QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(name)));
        Append(dir.filePath(QString::fromLatin1(name) + "/f"), 10);
    }
    const auto pass = Pass();
    pass->Watch(dir.filePath("one"));
    pass->Watch(dir.filePath("two"));
    QList<QList<WatchCount>> passes;
    pass->scheduler.setPassRecorder([&](const QList<WatchCount>& counts) { passes << counts; });
    // Count now while the second watch is walked: the sweep starts again.
    bool pressed = false;
    pass->log.onChange = [&](int row, const QByteArray& text) {
        // The exchange runs only after the tests before it have passed, so texts of row 1 don't
        // use up the single press.
        if (row == 2 && text.startsWith('(') && !std::exchange(pressed, true))
            pass->scheduler.CountNow();
    };
    pass->scheduler.CountPass();
    QVERIFY(pressed);
    // Two sweeps, each setting the counting text and then the total of row 1.
    QCOMPARE(pass->log.texts[1].size(), 4);
    QCOMPARE(passes.size(), 1);
    QCOMPARE(passes[0].size(), 2);
    QCOMPARE(passes[0][0].FolderPath, QFile::encodeName(dir.filePath("one")));
    QCOMPARE(passes[0][1].FolderPath, QFile::encodeName(dir.filePath("two")));
}

void TestScheduler::passEndingInAnErrorIsRecorded()
{
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(FileName));
    // Kept apart from the current directory, so that the directory blocking the save is not part
    // of the counted tree.
    QTemporaryDir dir;
    Append(dir.filePath("f"), 10);
    const auto pass = Pass();
    pass->Watch(dir.path());
    pass->window.watches.AddWatchRow("/no/such/folder", "b", "");
    QList<QList<WatchCount>> passes;
    pass->scheduler.setPassRecorder([&](const QList<WatchCount>& counts) { passes << counts; });
    // A removal that waited for the pass fails to save.
    State.PendingRemoveRow = 2;
    // The pass has counted its watches when the save fails, so the recorder must get them although
    // the exception leaves CountPass.
    QVERIFY_THROWS_EXCEPTION(FileError, pass->scheduler.CountPass());
    QCOMPARE(passes.size(), 1);
    // The missing folder adds no count, so the 10 bytes of f are all there is.
    QCOMPARE(passes[0].size(), 1);
    QCOMPARE(passes[0][0].Total, qint64(10));
}

void TestScheduler::changeOfTheTotalAfterRealPasses()
{
    TrackedFolder folder;
    WatchList& watches = folder.pass.window.watches;
    // The model counts rows from 0, while Row and LastCount count from 1: this is the cell of
    // watch 1. No row is added or removed in this test, so the index stays valid.
    const QModelIndex cell = watches.index(0, WatchList::SizeColumn);
    // 1 for a total that grew, -1 for one that shrank, 0 when there is no change to show.
    const auto change = [&] { return cell.data(WatchList::ChangeRole).toInt(); };
    // The first count: nothing to compare with.
    QCOMPARE(change(), 0);
    QVERIFY(!cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("since")));

    Append(folder.dir.filePath("sub/c"), 5000);
    folder.pass.scheduler.CountPass();
    QCOMPARE(folder.Size(), QByteArray("6,000"));
    QCOMPARE(change(), 1);
    QVERIFY2(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("+5,000 bytes since")),
             qPrintable(cell.data(Qt::ToolTipRole).toString()));

    // A pass that finds the same total keeps the mark of the change before.
    folder.pass.scheduler.CountPass();
    QCOMPARE(change(), 1);
    QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("No change since")));
    // The mark still tells of the earlier growth: 5,000 / 1,024 = 4.88, shown as 4.9.
    QVERIFY(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Grew 4.9 KiB at ")));

    QVERIFY(QFile::remove(folder.dir.filePath("a")));
    folder.pass.scheduler.CountNow();
    folder.pass.scheduler.CountPass();
    // Without the 100 bytes of a, 6,000 becomes 5,900.
    QCOMPARE(folder.Size(), QByteArray("5,900"));
    QCOMPARE(change(), -1);
    QVERIFY(!cell.data(WatchList::PartialRole).toBool());

    // A folder that went: what its counts found goes with it.
    const QString moved = folder.dir.path() + QStringLiteral("-moved");
    QVERIFY(QDir().rename(folder.dir.path(), moved));
    folder.pass.scheduler.CountPass();
    // Moved back before the checks, since a failed one returns at once and the temporary directory
    // would not find the folder under its other name to delete it.
    QVERIFY(QDir().rename(moved, folder.dir.path()));
    QCOMPARE(folder.Size(), QByteArray(ProgramState::NotFoundText));
    QCOMPARE(change(), 0);
    QVERIFY(!watches.LastCount(1));
    QVERIFY(cell.data(Qt::ToolTipRole).isNull());
    folder.pass.scheduler.CountPass();
    // The folder is back, but its count is a first one again: nothing is compared with the 5,900
    // from before it went.
    QCOMPARE(change(), 0);
    QVERIFY(watches.LastCount(1));
}

void TestScheduler::pathLongerThanTheSystemTakesIsCounted_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

// A folder whose path is longer than PATH_MAX is counted by the walk, and
// then by the change tracker, as any other.
void TestScheduler::pathLongerThanTheSystemTakesIsCounted()
{
    QFETCH(QString, enumeration);
    LongPathFixture chain;
    QVERIFY(chain.Make());
    const QByteArray& folder = chain.folder;
    // If the path were short enough for the system, the test would pass without touching the case
    // it is for.
    QVERIFY(folder.size() > PATH_MAX);
    ChangeTracker tracker;
    // The two enumerators' pointers are unrelated types, so one side is converted to the base
    // pointer to give the conditional a common type.
    PassWithoutWindow pass(
        enumeration == QLatin1String("parallel")
            ? std::unique_ptr<FolderEnumerator>(std::make_unique<ParallelFolderEnumerator>(2))
            : std::make_unique<LinuxFolderEnumerator>(),
        &tracker);
    pass.Watch(QFile::decodeName(folder));
    QCOMPARE(pass.window.watches.Row(1).SizeText, QByteArray("---"));

    pass.scheduler.CountPass();
    QCOMPARE(pass.window.watches.Row(1).SizeText, QByteArray("7,000"));
    QTRY_VERIFY(tracker.Ready(folder + '/'));

    // The file at the bottom grows, reached one folder at a time.
    int fd = ::open(qPrintable(chain.dir.path()), O_RDONLY | O_DIRECTORY);
    // The full path is too long for a single open, so each folder is opened relative to its
    // parent. The parent is closed right after, and a failed open ends the loop with fd at -1.
    for (int i = 0; i < LongPathFixture::Depth + 3 && fd >= 0; ++i) {
        const int child = ::openat(fd, chain.name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    QVERIFY(fd >= 0);
    const int file = ::openat(fd, "bottom", O_WRONLY | O_APPEND);
    ::close(fd);
    QVERIFY(file >= 0);
    // The result is kept and checked after the close, because a failed check would return with the
    // file still open.
    const bool grown = ::write(file, "12345", 5) == 5;
    ::close(file);
    QVERIFY(grown);
    const quint64 walked = pass.scan.EntriesVisited();

    pass.scheduler.CountPass();
    QCOMPARE(pass.window.watches.Row(1).SizeText, QByteArray("7,005"));
    // The 5 bytes came from the tracker, which must therefore follow a folder beyond the path
    // limit too.
    QCOMPARE(pass.scan.EntriesVisited(), walked);
}

BYTETALLY_TEST_MAIN(TestScheduler)
#include "tst_Scheduler.moc"
