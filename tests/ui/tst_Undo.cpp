// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderList.h"
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "support/WatchDialogsFixture.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// Edit > Undo and Ctrl+Z in the real main window, on watches A, B and C,
// each with an extra text of its own.
class TestUndo : public WatchDialogsFixture
{
    Q_OBJECT

private slots:
    void nothingToUndoAtStart();
    void removalTakenBack_data();
    void removalTakenBack();
    void editTakenBack_data();
    void editTakenBack();
    void severalStepsTakenBackNewestFirst();
    void undoDuringAPassWaitsForItsEnd();

private:
    // Starts on A, B and C, B described `description`, and waits for the
    // first count to end.
    void StartOnThree(const QByteArray& description = "B");
    // From Close, where the focus is at start, Tab and Tab reach the grid.
    static void FocusGrid();
    // Edits the selected watch with Ctrl+W, `script` driving the dialog;
    // the main window is active again afterwards.
    static void EditByKey(const std::function<void()>& script);
    // The settings file's watch lines, as on disk.
    QByteArrayList WatchLines() const;
    QByteArrayList WatchTexts(int row) const;
};

void TestUndo::StartOnThree(const QByteArray& description)
{
    QByteArrayList lines;
    for (const char* name : {"A", "B", "C"})
        lines.append("\"" + program_->Path(QString::fromLatin1(name)) + "\",\"" +
                     (name == QByteArrayView("B") ? description : QByteArray(name)) +
                     "\",\"extra " + name + "\"");
    program_->StartOnLines(lines);
    QTRY_COMPARE(program_->log->texts[3].size(), 2);
}

void TestUndo::FocusGrid()
{
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
}

void TestUndo::EditByKey(const std::function<void()>& script)
{
    ModalDriver driver(
        [&](QWidget*) {
            QVERIFY(WaitForFocusIn(frmEditWatch));
            script();
        },
        [](QWidget* modal) { return modal == frmEditWatch; });
    PressKey(Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!frmEditWatch->isVisible());
    QVERIFY(GiveFocusBack(Form1));
}

QByteArrayList TestUndo::WatchLines() const
{
    QByteArrayList lines = program_->SettingsFile().split('\n');
    for (QByteArray& line : lines)
        line.chop(1);
    // Ten header lines before, and the empty rest after the last line end.
    return lines.mid(10, lines.size() - 11);
}

QByteArrayList TestUndo::WatchTexts(int row) const
{
    const Watch& watch = Form1->Watches().Row(row);
    return {watch.FolderPath, watch.Description, watch.Extra};
}

void TestUndo::nothingToUndoAtStart()
{
    StartOnThree();
    QVERIFY(!Form1->Undo1->isEnabled());
    QCOMPARE(Form1->Undo1->text(), QStringLiteral("&Undo"));
    QCOMPARE(Form1->Undo1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Undo is the first item of the Edit menu.
    QCOMPARE(Form1->Edit1->actions().first(), Form1->Undo1);
    FocusGrid();
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(writes.count(), 0);
    QCOMPARE(Form1->Watches().WatchCount(), 3);
}

void TestUndo::removalTakenBack_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("caption");

    QTest::newRow("named by its description")
        << QByteArray("photos on /") << QStringLiteral("&Undo remove of photos on /");
    QTest::newRow("an ampersand in the name is no mnemonic")
        << QByteArray("Tom & Jerry") << QStringLiteral("&Undo remove of Tom && Jerry");
}

void TestUndo::removalTakenBack()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, caption);
    StartOnThree(description);
    const QByteArrayList lines = WatchLines();
    QCOMPARE(lines.size(), 3);
    const QByteArrayList b = WatchTexts(2);

    FocusGrid();
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Delete);
    QCOMPARE(Form1->Watches().WatchCount(), 2);
    QCOMPARE(WatchLines(), (QByteArrayList{lines[0], lines[2]}));
    QVERIFY(Form1->Undo1->isEnabled());
    QCOMPARE(Form1->Undo1->text(), caption);

    program_->log->texts.clear();
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Form1->Watches().WatchCount(), 3);
    QCOMPARE(WatchTexts(2), b);
    QCOMPARE(Form1->SelectedRow(), 2);
    QVERIFY(Form1->StringGrid1->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(WatchLines(), lines);
    QVERIFY(!Form1->Undo1->isEnabled());
    QCOMPARE(Form1->Undo1->text(), QStringLiteral("&Undo"));
    // Not counted yet, and counted at once, as an added watch is.
    QCOMPARE(Form1->Watches().Row(2).SizeText, QByteArray(ProgramState::NotCountedText));
    QCOMPARE(Form1->Timer1->Interval(), ProgramState::PromptPassMs);
    QTRY_COMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "10"}));
}

void TestUndo::editTakenBack_data()
{
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<QString>("caption");
    // What row 2's size column shows from the undo on.
    QTest::addColumn<QByteArrayList>("sizeTexts");

    QTest::newRow("a new description")
        << false << QStringLiteral("&Undo edit of Bee") << QByteArrayList{"(10)...", "10"};
    QTest::newRow("another folder")
        << true << QStringLiteral("&Undo edit of B") << QByteArrayList{"---", "(---)...", "10"};
}

void TestUndo::editTakenBack()
{
    QFETCH(bool, otherFolder);
    QFETCH(QString, caption);
    QFETCH(QByteArrayList, sizeTexts);
    StartOnThree();
    const QByteArrayList lines = WatchLines();
    const QByteArrayList b = WatchTexts(2);

    FocusGrid();
    PressKey(Qt::Key_Down);
    EditByKey([&] {
        if (otherFolder) {
            FolderList* list = frmEditWatch->DirectoryListBox1;
            OpenEntry(list, program_->cwd.path().section('/', -1));
            OpenEntry(list, "C");
        } else {
            TypeText("Bee");
        }
        Click(frmEditWatch->Button1);
    });
    QVERIFY(WatchTexts(2) != b);
    QVERIFY(WatchLines() != lines);
    QCOMPARE(Form1->Undo1->text(), caption);

    // The edit's own prompt pass counts first.
    QTRY_COMPARE(Form1->Watches().Row(2).SizeText, QByteArray("10"));
    program_->log->texts.clear();
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKey(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(WatchTexts(2), b);
    QCOMPARE(Form1->SelectedRow(), 2);
    QCOMPARE(WatchLines(), lines);
    QVERIFY(!Form1->Undo1->isEnabled());
    // Counted at once, as after an edit; its own folder again is not
    // counted yet.
    QCOMPARE(Form1->Timer1->Interval(), ProgramState::PromptPassMs);
    QTRY_COMPARE(program_->log->texts[2], sizeTexts);
}

void TestUndo::severalStepsTakenBackNewestFirst()
{
    StartOnThree();
    QList<QByteArrayList> before;
    FocusGrid();

    // B removed; C moves into row 2, which stays selected.
    before.append(WatchLines());
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Delete);
    QCOMPARE(Form1->Undo1->text(), QStringLiteral("&Undo remove of B"));
    // C described anew.
    before.append(WatchLines());
    EditByKey([&] {
        TypeText("Sea");
        Click(frmEditWatch->Button1);
    });
    QCOMPARE(Form1->Undo1->text(), QStringLiteral("&Undo edit of Sea"));
    // A removed.
    before.append(WatchLines());
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Delete);
    QCOMPARE(Form1->Undo1->text(), QStringLiteral("&Undo remove of A"));
    QCOMPARE(WatchLines().size(), 1);

    const QStringList captions{QStringLiteral("&Undo edit of Sea"),
                               QStringLiteral("&Undo remove of B"), QStringLiteral("&Undo")};
    const QList<int> rows{1, 2, 2};
    for (int step = 0; step < 3; ++step) {
        QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
        PressKey(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(WatchLines(), before[2 - step]);
        QCOMPARE(Form1->SelectedRow(), rows[step]);
        QCOMPARE(Form1->Undo1->text(), captions[step]);
    }
    QVERIFY(!Form1->Undo1->isEnabled());
}

void TestUndo::undoDuringAPassWaitsForItsEnd()
{
    StartOnThree();
    const QByteArrayList lines = WatchLines();
    FocusGrid();
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Delete);
    QCOMPARE(Form1->Watches().WatchCount(), 2);

    bool pressed = false;
    int countAtThePress = 0;
    bool stopAsked = false;
    program_->DuringFirstWalk([&] {
        PressKey(Qt::Key_Z, Qt::ControlModifier);
        pressed = true;
        countAtThePress = Form1->Watches().WatchCount();
        stopAsked = State.AbortScan;
    });
    PressKey(Qt::Key_F5);
    QTRY_VERIFY(pressed);
    // Rows do not move while a sweep counts them by number.
    QCOMPARE(countAtThePress, 2);
    QVERIFY(stopAsked);
    QTRY_COMPARE(Form1->Watches().WatchCount(), 3);
    QCOMPARE(WatchLines(), lines);
    QCOMPARE(Form1->SelectedRow(), 2);
    QCOMPARE(State.PendingUndoSteps, 0);
    // As an edit that waited: counted with the next pass, a full interval on.
    QCOMPARE(Form1->Watches().Row(2).SizeText, QByteArray(ProgramState::NotCountedText));
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

BYTETALLY_TEST_MAIN(TestUndo)
#include "tst_Undo.moc"
