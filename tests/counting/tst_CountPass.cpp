// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/PauseProtocol.h"
#include "counting/Scheduler.h"
#include "platform/MessagePump.h"
#include "platform/Timer.h"
#include "support/CountdownsDue.h"
#include "support/FakeWindow.h"
#include "support/FolderTotalsCheck.h"
#include "support/ModalDriver.h"
#include "support/PassWithoutWindow.h"
#include "support/ReadGate.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "walk/FolderTotals.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <sys/stat.h>

namespace {
// A relative name, so it refers to the file in the current directory.
const QString FileName = QStringLiteral("Bytetall.ini");

// Rows shared by the tests that must hold for both ways of walking. The text is turned into an
// enumerator by MakeEnumerator.
void BothEnumerations()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

// A kind other than "parallel" gives the single-threaded enumerator, and `beforeRead` is then
// dropped without notice, so a test that needs the hook has to ask for "parallel".
std::unique_ptr<FolderEnumerator> MakeEnumerator(const QString& kind,
                                                 ParallelFolderEnumerator::ReadHook beforeRead = {})
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(2, std::move(beforeRead));
    return std::make_unique<LinuxFolderEnumerator>();
}

} // namespace

class TestCountPass : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and for each data row, so no
    // window or log passes from one to the next.
    void init();
    void cleanup();

    void firstPassCountsEveryWatch();
    void countNowWhileIdle();
    void countNowDuringAPass();
    void watchAppendedDuringTheLastWatchIsCounted();
    void folderThatAppearsLaterIsCounted();
    void intervalZeroWaitsForPromptPasses();
    void closeDuringAPass();
    void errorInAPassKeepsCounting();
    void pauseProtocol();

    // These tests, apart from the last, drive a scheduler through PassWithoutWindow and never
    // start the program that init has made.
    void folderThatCannotBeOpenedShowsNoAccess_data();
    void folderThatCannotBeOpenedShowsNoAccess();
    void folderGoneBeforeItOpensShowsNotFound_data() { BothEnumerations(); }
    void folderGoneBeforeItOpensShowsNotFound();
    void stopWhileWaitingToOpenKeepsThePreviousText();
    void folderTotalsStayUntilTheNextCount_data() { BothEnumerations(); }
    void folderTotalsStayUntilTheNextCount();
    void folderTotalsFromATrackerPass();

private:
    // The interval is in seconds: 60 shows up as 60000 on Timer1.
    void Start(const QStringList& folders, int interval = 60)
    {
        program_->Start(folders, interval);
    }
    // The folder's total is files times size, so 20 files of 100 bytes give the 2,000 the tests
    // expect.
    QString Folder(const QString& name, int files, qint64 size) const
    {
        return program_->Folder(name, files, size);
    }
    QByteArray Path(const QString& name) const { return program_->Path(name); }

    // Set from init to cleanup; the helpers above use it unchecked.
    std::unique_ptr<RunningProgram> program_;
};

void TestCountPass::init()
{
    program_ = std::make_unique<RunningProgram>();
}

void TestCountPass::cleanup()
{
    // Runs after a failed test too, so a pass left half done does not reach the next one.
    program_.reset();
}

void TestCountPass::firstPassCountsEveryWatch()
{
    Folder("A", 20, 100);
    Folder("B", 30, 10);
    // The folder "missing" is deliberately never made.
    Start({"A", "B", "missing"});
    QString spinnerDuringWalk;
    // A text without a leading parenthesis is a final one, so this reads the spinner at the moment
    // A's total appears, while the pass is still going on.
    program_->log->onChange = [&](int row, const QByteArray& text) {
        if (row == 1 && !text.startsWith('('))
            spinnerDuringWalk = Form1->lblActiveSignal->text();
    };

    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    // Rows count from 1. A walk first shows the previous text in parentheses, here the initial
    // ---, and then the total.
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "2,000"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "300"}));
    // No walking text comes first: a folder that is missing from the start is not walked at all.
    QCOMPARE(program_->log->texts[3], (QByteArrayList{"Not found!"}));
    // Exactly one character out of the spinner's set; an empty label would mean it was never
    // turning.
    QVERIFY2(spinnerDuringWalk.size() == 1 &&
                 QByteArray(ProgramState::SpinnerChars).contains(spinnerDuringWalk.toLatin1()),
             qPrintable(spinnerDuringWalk));
    // Once the pass is over the spinner is cleared and the timer armed again for the full 60
    // seconds.
    QCOMPARE(Form1->lblActiveSignal->text(), QString());
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

void TestCountPass::countNowWhileIdle()
{
    Folder("A", 20, 100);
    Start({"A"});
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    // Forgets the first pass, so that the counts below are those of the pressed button alone.
    program_->log->texts.clear();

    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    // The button does not count by itself; it shortens the timer to 10 ms and lets the ordinary
    // pass run. A second press finds the same state and adds nothing.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QCOMPARE(Form1->Timer1->Interval(), 10u);

    // The text in parentheses is now the total of the pass before.
    QTRY_COMPARE(program_->log->texts[1], (QByteArrayList{"(2,000)...", "2,000"}));
    // The pass has ended and re-armed the timer for a whole interval: no
    // other pass is due, and this one counted once.
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    QCOMPARE(program_->log->texts[1].size(), 2);
}

void TestCountPass::countNowDuringAPass()
{
    Folder("A", 20, 100);
    Folder("B", 30, 10);
    Start({"A", "B"});
    // Pressed three times while A is walked: still one new sweep.
    program_->DuringFirstWalk([] {
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    });

    // Waits for B, the last row, to get two texts from each of the two sweeps.
    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    // The first walk is broken off and puts back ---, not a partial sum; the second gives the
    // total. B goes through the same, since the abort still holds when the first sweep reaches it.
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---", "(---)...", "2,000"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---", "(---)...", "300"}));
    // The pass has ended after its second sweep, with no third to come.
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    // Still four: three presses have not led to more than one extra sweep.
    QCOMPARE(program_->log->texts[1].size(), 4);
}

void TestCountPass::watchAppendedDuringTheLastWatchIsCounted()
{
    Folder("A", 2, 100);
    Folder("B", 3, 10);
    Folder("C", 1, 7);
    Start({"A", "B"});
    // B is the last watch, so its walking text marks the last moment at which the pass could miss
    // a new row. The row is added through a zero timer, so that it comes from the event loop
    // during the walk and not from inside the change of text.
    program_->log->onChange = [&](int row, const QByteArray& text) {
        if (row == 2 && text.startsWith('('))
            QTimer::singleShot(0, Form1, [&] { Form1->Watches().AddWatchRow(Path("C"), "C", ""); });
    };

    QTRY_COMPARE(program_->log->texts[3].size(), 2);
    // C is counted, and its single file of 7 bytes is the total.
    QCOMPARE(program_->log->texts[3], (QByteArrayList{"(---)...", "7"}));
    // A keeps its two texts, so the new row was reached by going on and not by a new sweep.
    QCOMPARE(program_->log->texts[1].size(), 2);
}

void TestCountPass::folderThatAppearsLaterIsCounted()
{
    Start({"later"});
    QTRY_COMPARE(program_->log->texts[1], QByteArrayList{"Not found!"});

    Folder("later", 1, 5);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    // Whatever stood in the row is wrapped while walking, a message as well as a number.
    QTRY_COMPARE(program_->log->texts[1], (QByteArrayList{"Not found!", "(Not found!)...", "5"}));
}

void TestCountPass::intervalZeroWaitsForPromptPasses()
{
    Folder("A", 1, 1);
    Start({"A"}, 0);
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    // With interval 0 the timer is enabled and yet starts no passes by itself. Enabled therefore
    // cannot be read as a pass being due; the interval has to be looked at too.
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 0u);

    // Leaves time for a pass that should not come, then checks that the texts are still two.
    QVERIFY(PassCountdownsDueWithin(300));
    QCOMPARE(program_->log->texts[1].size(), 2);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    // The button works all the same: one more pass, two more texts.
    QTRY_COMPARE(program_->log->texts[1].size(), 4);
}

void TestCountPass::closeDuringAPass()
{
    Folder("A", 20, 100);
    Folder("B", 30, 10);
    Start({"A", "B"});
    // Made after Start, so what the program writes while starting is not in the count.
    WriteCounter writes(program_->cwd.path(), FileName);
    program_->DuringFirstWalk([] { Form1->close(); });

    QTRY_VERIFY(!Form1->isVisible());
    // The pass still goes over B after the close, and puts its text back as well. Neither row
    // shows a total, as no walk was completed.
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---"}));
    QVERIFY(State.Closing);
    // Closing in the middle of a pass saves the settings once, not once for the close and again at
    // the end of the pass.
    QCOMPARE(writes.count(), 1);
}

void TestCountPass::errorInAPassKeepsCounting()
{
    Folder("A", 1, 1);
    Folder("B", 1, 2);
    Start({"A", "B"});
    QTRY_COMPARE(program_->log->texts[2].size(), 2);

    // The removal that waited for the pass cannot save: a folder stands
    // where the settings file was.
    QVERIFY(QFile::remove(FileName));
    // A folder of that name cannot be opened for writing, whichever user runs the test.
    QVERIFY(QDir(program_->cwd.path()).mkdir(FileName));
    // Sets up by hand the state of a removal that was put off: row 1, which is A, is to go, and
    // the button is disabled meanwhile.
    State.PendingRemoveRow = 1;
    Form1->cmdRemove->setEnabled(false);
    // Has to exist before the pass begins, as the box is modal and would hold up the test.
    BoxAnswerer box;
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);

    QTRY_VERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bytetally"));
    // A pass due soon after, or the same error again, would show a second
    // box before a timer started now fires.
    BoxAnswerer again;
    QVERIFY(PassCountdownsDueWithin(200));
    QVERIFY2(!again.seen, "the error was shown more than once");
    QVERIFY(!QApplication::activeModalWidget());
    // The error must not end the counting: the timer is armed again for the whole interval.
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    // The removal itself holds although saving failed: A is gone, and B has moved up to row 1.
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("B"));
    // -1 means that no removal is waiting. Were the row left in place, the next pass would remove
    // B.
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(Form1->cmdRemove->isEnabled());
}

void TestCountPass::pauseProtocol()
{
    // A timer of its own, so the protocol is tested with no window and no pass.
    Timer timer1(60000);
    {
        PauseProtocol pause(timer1);
        // True says that the timer was running, hence that no pass was. The constructor has
        // stopped it, so none can begin while a command changes the list.
        QVERIFY(pause.PausedIdle());
        QVERIFY(!timer1.Enabled());
        // Asks for a prompt pass, which shows as an interval of 10 ms in place of 60000.
        pause.Resume(true);
        QVERIFY(timer1.Enabled());
        QCOMPARE(timer1.Interval(), 10u);
    }
    {
        // Whatever way the command ends, the timer comes back.
        PauseProtocol pause(timer1);
    }
    // Resume was not called this time; the destructor has switched the timer on again.
    QVERIFY(timer1.Enabled());

    // Inside a count pass the timer is off: the pass is asked to start over.
    timer1.setEnabled(false);
    // Neither 10 nor 60000, so that a change of the interval by the protocol would show below.
    timer1.setInterval(5000);
    {
        PauseProtocol pause(timer1);
        QVERIFY(!pause.PausedIdle());
        // The request to start over is left in the timer's tag, and AbortScan breaks off the walk
        // in progress. Both are needed: the flag alone would end the walk without a new one.
        QCOMPARE(timer1.Tag(), 1);
        QVERIFY(State.AbortScan);
        pause.Resume(true);
    }
    // Resume leaves the timer alone here, since the running pass arms it when it ends; switching
    // it on now could start a second pass inside the first.
    QVERIFY(!timer1.Enabled());
    QCOMPARE(timer1.Interval(), 5000u);
}

void TestCountPass::folderThatCannotBeOpenedShowsNoAccess_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<int>("mode");
    // Two enumerators by three modes give six rows.
    for (const auto& [name, kind] : {std::pair{"one thread", "single"}, {"parallel", "parallel"}}) {
        QTest::addRow("%s, no permission", name) << QString::fromLatin1(kind) << 0;
        // Its names can be listed, but no size in it can be read.
        QTest::addRow("%s, read only", name) << QString::fromLatin1(kind) << 0400;
        // The other way round: a known name could be opened, but the names cannot be listed.
        QTest::addRow("%s, search only", name) << QString::fromLatin1(kind) << 0100;
    }
}

void TestCountPass::folderThatCannotBeOpenedShowsNoAccess()
{
    QFETCH(QString, enumeration);
    QFETCH(int, mode);
    QTemporaryDir dir;
    // Hexadecimal digits, as QFileDevice defines them: full access for all, so that the
    // unprivileged code below can build its tree here.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();

    const QString failure = RunUnprivileged([&]() -> QString {
        QDir d(root);
        if (!d.mkpath("locked") || !d.mkpath("open/shut"))
            return QStringLiteral("cannot build the tree");
        // Each size is a different power of ten, so a wrong total tells which file was counted or
        // left out.
        for (const auto& [name, size] :
             {std::pair{"/locked/f", 1000}, {"/open/f", 100}, {"/open/shut/g", 10}}) {
            QFile file(root + name);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
                return QStringLiteral("cannot write ") + name;
        }
        // Done after the files are written, which these modes would prevent.
        if (::chmod(qPrintable(root + "/locked"), mode_t(mode)) != 0 ||
            ::chmod(qPrintable(root + "/open/shut"), 0) != 0)
            return QStringLiteral("chmod failed");

        // Built inside the unprivileged part, so that the walk is refused as an ordinary user's
        // would be.
        PassWithoutWindow pass(MakeEnumerator(enumeration));
        pass.Watch(root + "/locked");
        pass.Watch(root + "/open");
        // Called directly and twice, so the second pass shows that the message is wrapped and
        // repeated, and that the failure does not stick as a total.
        pass.scheduler.CountPass();
        pass.scheduler.CountPass();
        // Readable again: the next pass counts it.
        ::chmod(qPrintable(root + "/locked"), 0700);
        pass.scheduler.CountPass();
        ::chmod(qPrintable(root + "/open/shut"), 0700);

        // Two texts for each of three passes. The last pass finds mode 0700 and counts the 1000
        // bytes.
        const QByteArrayList locked{"(---)...",   "No access!",      "(No access!)...",
                                    "No access!", "(No access!)...", "1,000"};
        // What could not be read inside a readable tree adds nothing.
        const QByteArrayList open{"(---)...", "100", "(100)...", "100", "(100)...", "100"};
        if (pass.log.texts[1] != locked || pass.log.texts[2] != open)
            return QString::fromUtf8("locked: " + pass.log.texts[1].join(" | ") +
                                     "\nopen: " + pass.log.texts[2].join(" | "));
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestCountPass::folderGoneBeforeItOpensShowsNotFound()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString gone = dir.path() + QStringLiteral("/gone");
    QVERIFY(QDir().mkdir(gone));
    PassWithoutWindow pass(MakeEnumerator(enumeration));
    pass.Watch(gone);
    // The folder is removed between the test that it exists and its opening:
    // when the walking text goes up.
    pass.log.onChange = [&](int, const QByteArray& text) {
        // rmdir works because the folder is empty. It also runs at no other text, as the final one
        // has no parenthesis.
        if (text.startsWith('('))
            QDir().rmdir(gone);
    };

    pass.scheduler.CountPass();
    // The walking text comes first here, unlike for a folder that was missing before the pass.
    QCOMPARE(pass.log.texts[1], (QByteArrayList{"(---)...", "Not found!"}));
}

void TestCountPass::stopWhileWaitingToOpenKeepsThePreviousText()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/A");
    QVERIFY(QDir().mkdir(folder));
    // Shared between the test and the hook, which holds its own copy, so the gate lives as long as
    // either needs it.
    auto gate = std::make_shared<ReadGate>();
    PassWithoutWindow pass(
        MakeEnumerator(QStringLiteral("parallel"), [gate](const std::string&) { gate->Pass(); }));
    // Declared after `pass`, so it opens the gate before `pass` is destroyed, when a read may
    // still be held there.
    const auto release = qScopeGuard([&] { gate->Open(); });
    pass.Watch(folder);
    // The program closes while the walk waits for the folder's listing: the
    // wait is given up, and the opening fails.
    pass.log.onChange = [&](int, const QByteArray& text) {
        // Runs from the event loop while the pass waits. AwaitWaiting comes first so that the
        // program closes with a read held at the gate, and not before the walk has got that far.
        if (text.startsWith('('))
            QTimer::singleShot(0, &pass.window.timer1, [&] {
                gate->AwaitWaiting(1);
                State.Closing = true;
            });
    };

    pass.scheduler.CountPass();
    // A wait given up is neither No access! nor Not found!; the row goes back to what it showed.
    QCOMPARE(pass.log.texts[1], (QByteArrayList{"(---)...", "---"}));
}

void TestCountPass::folderTotalsStayUntilTheNextCount()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/A");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    // Opening for reading and writing creates the file the first time and later leaves it in
    // place, so the same helper makes and changes it.
    const auto resize = [&](qint64 size) {
        QFile file(folder + QStringLiteral("/sub/f"));
        return file.open(QIODevice::ReadWrite) && file.resize(size);
    };
    QVERIFY(resize(100));
    PassWithoutWindow pass(MakeEnumerator(enumeration));
    pass.Watch(folder);
    // Hands out a shared pointer, so the totals a test holds stay alive after the watch has got
    // new ones.
    const auto folders = [&] { return pass.window.watches.LastCount(1)->Folders; };

    pass.scheduler.CountPass();
    const std::shared_ptr<const FolderTotals> first = folders();
    QVERIFY(first);
    QCOMPARE(first->Bytes(first->Find("sub")), 100);

    // A count stopped as it begins leaves the totals of the one before.
    QVERIFY(resize(300));
    // Set as the walking text goes up, before the walk could find the 300 bytes.
    pass.log.onChange = [&](int, const QByteArray& text) {
        if (text.startsWith('('))
            State.AbortScan = true;
    };
    pass.scheduler.CountPass();
    QCOMPARE(pass.log.texts[1].last(), QByteArray("100"));
    // Compares the pointers: the very same object, not an equal copy.
    QCOMPARE(folders(), first);

    // Without this the next count would be stopped as well.
    pass.log.onChange = {};
    pass.scheduler.CountPass();
    const std::shared_ptr<const FolderTotals> second = folders();
    // A finished count brings a new object and does not write into the old one, which still says
    // 100 for whoever holds it.
    QVERIFY(second && second != first);
    QCOMPARE(second->Bytes(second->Find("sub")), 300);
    QCOMPARE(first->Bytes(first->Find("sub")), 100);
}

// A pass the change tracker answers leaves the watch its folder totals, as a
// walk of the folder gives them, not the walk's before it nor none.
void TestCountPass::folderTotalsFromATrackerPass()
{
    const QString folder = Folder("A", 20, 100);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub/deeper")));
    const auto resize = [&](qint64 size) {
        QFile file(folder + QStringLiteral("/sub/deeper/f"));
        return file.open(QIODevice::ReadWrite) && file.resize(size);
    };
    // With the 20 files of 100 bytes this makes 7000, and 11000 once the file has grown to 9000.
    QVERIFY(resize(5000));
    // A pass a second: Count now would walk in full.
    Start({"A"}, 1);
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    const WatchList& watches = Form1->Watches();
    // The first count is a full walk and already has folder totals. The tracker's pass later must
    // not simply leave those in place.
    QVERIFY(watches.LastCount(1)->Full);
    QVERIFY(watches.LastCount(1)->Folders);

    // The passes go on until the tracker's tree is built and answers, and
    // then after a change.
    const auto countedByTracker = [&](qint64 total) {
        return QTest::qWaitFor(
            [&] {
                const std::optional<WatchCount>& count = watches.LastCount(1);
                return !count->Full && count->Total == total;
            },
            60000);
    };
    QVERIFY(countedByTracker(7000));
    QVERIFY(resize(9000));
    QVERIFY(countedByTracker(11000));

    const std::shared_ptr<const FolderTotals> tracked = watches.LastCount(1)->Folders;
    QVERIFY(tracked);
    // A change two levels down has reached the totals of its folder.
    QCOMPARE(tracked->Bytes(tracked->Find("sub/deeper")), 9000);
    const std::shared_ptr<const FolderTotals> walked = WalkedFolderTotals(Path("A"), {});
    QVERIFY(walked);
    // Compares all folders with a fresh walk; an empty text means there is no difference.
    const QString differs = FolderTotalsDiffer(*tracked, *walked);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

BYTETALLY_TEST_MAIN(TestCountPass)
#include "tst_CountPass.moc"
