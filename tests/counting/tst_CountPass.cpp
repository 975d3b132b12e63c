#include "../support/ModalDriver.h"
#include "../support/RunningProgram.h"
#include "../support/TestMain.h"
#include "../support/WriteCounter.h"
#include "app/Forms.h"
#include "app/ProgramState.h"
#include "counting/PauseProtocol.h"
#include "platform/Timer.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
const QString FileName = QStringLiteral("Bytetall.ini");
} // namespace

class TestCountPass : public QObject
{
    Q_OBJECT

private slots:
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

private:
    void Start(const QStringList& folders, int interval = 60)
    {
        program_->Start(folders, interval);
    }
    QString Folder(const QString& name, int files, qint64 size) const
    {
        return program_->Folder(name, files, size);
    }
    QByteArray Path(const QString& name) const { return program_->Path(name); }

    std::unique_ptr<RunningProgram> program_;
};

void TestCountPass::init()
{
    program_ = std::make_unique<RunningProgram>();
}

void TestCountPass::cleanup()
{
    program_.reset();
}

void TestCountPass::firstPassCountsEveryWatch()
{
    Folder("A", 20, 100);
    Folder("B", 30, 10);
    Start({"A", "B", "missing"});
    QString spinnerDuringWalk;
    program_->log->onChange = [&](int row, const QByteArray& text) {
        if (row == 1 && !text.startsWith('('))
            spinnerDuringWalk = Form1->lblActiveSignal->text();
    };

    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "2,000"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "300"}));
    QCOMPARE(program_->log->texts[3], (QByteArrayList{"Not found!"}));
    QVERIFY2(spinnerDuringWalk.size() == 1 &&
                 QByteArray(ProgramState::SpinnerChars).contains(spinnerDuringWalk.toLatin1()),
             qPrintable(spinnerDuringWalk));
    QCOMPARE(Form1->lblActiveSignal->text(), QString());
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

void TestCountPass::countNowWhileIdle()
{
    Folder("A", 20, 100);
    Start({"A"});
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    program_->log->texts.clear();

    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QCOMPARE(Form1->Timer1->Interval(), 10u);

    QTRY_COMPARE(program_->log->texts[1], (QByteArrayList{"(2,000)...", "2,000"}));
    QTest::qWait(100);
    QCOMPARE(program_->log->texts[1].size(), 2);
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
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

    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---", "(---)...", "2,000"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---", "(---)...", "300"}));
    QTest::qWait(100);
    QCOMPARE(program_->log->texts[1].size(), 4);
}

void TestCountPass::watchAppendedDuringTheLastWatchIsCounted()
{
    Folder("A", 2, 100);
    Folder("B", 3, 10);
    Folder("C", 1, 7);
    Start({"A", "B"});
    program_->log->onChange = [&](int row, const QByteArray& text) {
        if (row == 2 && text.startsWith('('))
            QTimer::singleShot(0, Form1, [&] { Form1->Watches().AddWatchRow(Path("C"), "C", ""); });
    };

    QTRY_COMPARE(program_->log->texts[3].size(), 2);
    QCOMPARE(program_->log->texts[3], (QByteArrayList{"(---)...", "7"}));
    QCOMPARE(program_->log->texts[1].size(), 2);
}

void TestCountPass::folderThatAppearsLaterIsCounted()
{
    Start({"later"});
    QTRY_COMPARE(program_->log->texts[1], QByteArrayList{"Not found!"});

    Folder("later", 1, 5);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QTRY_COMPARE(program_->log->texts[1], (QByteArrayList{"Not found!", "(Not found!)...", "5"}));
}

void TestCountPass::intervalZeroWaitsForPromptPasses()
{
    Folder("A", 1, 1);
    Start({"A"}, 0);
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 0u);

    QTest::qWait(300);
    QCOMPARE(program_->log->texts[1].size(), 2);
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QTRY_COMPARE(program_->log->texts[1].size(), 4);
}

void TestCountPass::closeDuringAPass()
{
    Folder("A", 20, 100);
    Folder("B", 30, 10);
    Start({"A", "B"});
    WriteCounter writes(program_->cwd.path(), FileName);
    program_->DuringFirstWalk([] { Form1->close(); });

    QTRY_VERIFY(!Form1->isVisible());
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---"}));
    QVERIFY(State.Closing);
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
    QVERIFY(QDir(program_->cwd.path()).mkdir(FileName));
    State.PendingRemoveRow = 1;
    Form1->cmdRemove->setEnabled(false);
    BoxAnswerer box;
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);

    QTRY_VERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bytetally"));
    QTest::qWait(200);
    QVERIFY2(!QApplication::activeModalWidget(), "the error was shown more than once");
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("B"));
    QCOMPARE(State.PendingRemoveRow, -1);
    QVERIFY(Form1->cmdRemove->isEnabled());
}

void TestCountPass::pauseProtocol()
{
    Timer timer1(60000);
    {
        PauseProtocol pause(timer1);
        QVERIFY(pause.PausedIdle());
        QVERIFY(!timer1.Enabled());
        pause.Resume(true);
        QVERIFY(timer1.Enabled());
        QCOMPARE(timer1.Interval(), 10u);
    }
    {
        // Whatever way the command ends, the timer comes back.
        PauseProtocol pause(timer1);
    }
    QVERIFY(timer1.Enabled());

    // Inside a count pass the timer is off: the pass is asked to start over.
    timer1.setEnabled(false);
    timer1.setInterval(5000);
    {
        PauseProtocol pause(timer1);
        QVERIFY(!pause.PausedIdle());
        QCOMPARE(timer1.Tag(), 1);
        QVERIFY(State.AbortScan);
        pause.Resume(true);
    }
    QVERIFY(!timer1.Enabled());
    QCOMPARE(timer1.Interval(), 5000u);
}

BYTETALLY_TEST_MAIN(TestCountPass)
#include "tst_CountPass.moc"
