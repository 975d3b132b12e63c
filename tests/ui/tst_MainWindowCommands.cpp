// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "shell/FileManager.h"
#include "support/GridPointer.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {} // namespace

// Runs the main window's commands through keys, menu actions and the mouse, and checks which
// dialog opens, what happens to the watch list and the selection, and how counting goes on after a
// dialog. The fixture supplies the running program and the list of opened URLs. Dialogs run inside
// the command that opens them, so a ModalDriver has to exist before the command is triggered and
// closes the dialog from within. Counting runs on the event loop, so its results are waited for in
// the program's log of size texts, where each pass over a watch leaves two entries.
class TestMainWindowCommands : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void keysReachTheirCommands_data();
    void keysReachTheirCommands();
    void f5CountsNow();
    void ctrlQClosesAndSaves();
    void menuItemsReachTheirCommands_data();
    void menuItemsReachTheirCommands();
    void doubleClickAnywhereRunsEdit_data();
    void doubleClickAnywhereRunsEdit();

    void rightClickActsOnTheRowUnderThePointer_data();
    void rightClickActsOnTheRowUnderThePointer();
    void restingPointerHoldsTheSelection();
    void exploreHandsThePathOverUnchanged_data();
    void exploreHandsThePathOverUnchanged();

    void dialogDuringAPassRestartsTheSweep_data();
    void dialogDuringAPassRestartsTheSweep();
    void dialogWhileIdleRestartsTheCountdown();

private:
    // Runs `command`, answers the dialog it opens by closing it, and gives
    // the dialog's object name ("" when none opened).
    QString DialogOpenedBy(const std::function<void()>& command);
};

// The name is written by the driver's lambda while the command is still running, so it is complete
// when the command returns. It stays empty if no dialog opened, and callers compare with "" to
// demand just that.
QString TestMainWindowCommands::DialogOpenedBy(const std::function<void()>& command)
{
    QString name;
    ModalDriver driver([&](QWidget* dialog) {
        name = dialog->objectName();
        // Closed without Ok, so no command that opens a dialog may change the number of watches;
        // keysReachTheirCommands() checks that it is still 3.
        dialog->close();
    });
    // A dialog opens inside the command, which returns once the driver has
    // closed it.
    command();
    return name;
}

void TestMainWindowCommands::keysReachTheirCommands_data()
{
    // Keys and modifiers are stored as plain int, which a test column can hold without registering
    // a type, and are cast back when the key is pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("buttonsDisabled");
    QTest::addColumn<QString>("dialog");

    const int none = Qt::NoModifier;
    QTest::newRow("Ins") << int(Qt::Key_Insert) << none << false << "frmAddFiles";
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << false << "frmAddFiles";
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << false << "frmSettings";
    QTest::newRow("F1") << int(Qt::Key_F1) << none << false << "AboutBox";
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << false
                            << "frmEditWatch";
    // The shortcut must work whether or not the button for the same command is enabled.
    QTest::newRow("Ctrl+W, Edit disabled")
        << int(Qt::Key_W) << int(Qt::ControlModifier) << true << "frmEditWatch";
    // The empty name demands that Del removes the watch at once, without asking in a dialog.
    QTest::newRow("Del") << int(Qt::Key_Delete) << none << false << "";
    QTest::newRow("Del, Remove disabled") << int(Qt::Key_Delete) << none << true << "";
}

void TestMainWindowCommands::keysReachTheirCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, buttonsDisabled);
    QFETCH(QString, dialog);

    StartOnThreeFolders();
    Form1->cmdRemove->setEnabled(!buttonsDisabled);
    Form1->cmdEdit->setEnabled(!buttonsDisabled);
    // The keys act with the grid focused: Tab from Close, past Add.
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));

    const QString opened =
        DialogOpenedBy([&] { PressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
    QCOMPARE(opened, dialog);
    // Only Del changes the list, from three watches to two.
    if (key == Qt::Key_Delete)
        QCOMPARE(Form1->Watches().WatchCount(), 2);
    else
        QCOMPARE(Form1->Watches().WatchCount(), 3);
}

void TestMainWindowCommands::f5CountsNow()
{
    StartOnThreeFolders();
    QCOMPARE(program_->log->texts[1].last(), QByteArray("10"));
    // A file more in A; the next timed pass is a minute away.
    QFile file(QString::fromLocal8Bit(program_->Path("A")) + QStringLiteral("/more"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(5, 'x')) == 5);
    // Closed before the key is pressed, because the bytes may sit in QFile's buffer until then and
    // the count would miss them.
    file.close();
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKey(Qt::Key_F5);
    // 10 bytes and the 5 new ones make 15. QTRY_COMPARE gives up after five seconds by default,
    // far less than the minute to the next timed pass, so only F5 can bring the new total in time.
    QTRY_COMPARE(program_->log->texts[1].last(), QByteArray("15"));
}

void TestMainWindowCommands::ctrlQClosesAndSaves()
{
    StartOnThreeFolders();
    // With the settings file gone, the paths found below must have been written by the close and
    // can't be left from an earlier save.
    QVERIFY(QFile::remove(program_->cwd.path() + QStringLiteral("/Bytetall.ini")));
    PressKey(Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!Form1->isVisible());
    // Closing saves the list, as the Close button does.
    const QByteArray text = program_->SettingsFile();
    // The quotes around the path make it match a whole field, not the start of a longer path.
    for (const char* name : {"A", "B", "C"})
        QVERIFY(text.contains("\"" + program_->Path(QString::fromLatin1(name)) + "\""));
}

void TestMainWindowCommands::menuItemsReachTheirCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");

    QTest::newRow("Add watch") << "Addwatch1"
                               << "frmAddFiles";
    QTest::newRow("Remove watch") << "Removewatch1"
                                  << "";
    QTest::newRow("Preferences") << "Settings"
                                 << "frmSettings";
    QTest::newRow("Watch") << "Watch1"
                           << "frmEditWatch";
    QTest::newRow("About") << "About1"
                           << "AboutBox";
    QTest::newRow("Exit") << "Exit1"
                          << "";
}

void TestMainWindowCommands::menuItemsReachTheirCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);

    StartOnThreeFolders();
    // The menu calls the command itself: disabled buttons do not matter.
    Form1->cmdRemove->setEnabled(false);
    Form1->cmdEdit->setEnabled(false);
    auto* action = Form1->findChild<QAction*>(item);
    // findChild gives null for an object name that does not exist, which would otherwise be
    // triggered below.
    QVERIFY(action);
    QCOMPARE(DialogOpenedBy([&] { action->trigger(); }), dialog);
    if (item == QLatin1String("Removewatch1"))
        QCOMPARE(Form1->Watches().WatchCount(), 2);
    // Waited for, as the window may be hidden only after the action has returned.
    if (item == QLatin1String("Exit1"))
        QTRY_VERIFY(!Form1->isVisible());
}

void TestMainWindowCommands::doubleClickAnywhereRunsEdit_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("on a row") << "row";
    QTest::newRow("on the header") << "header";
    QTest::newRow("below the last row") << "below";
}

void TestMainWindowCommands::doubleClickAnywhereRunsEdit()
{
    QFETCH(QString, where);
    StartOnThreeFolders();
    QWidget* target = Form1->StringGrid1->viewport();
    // The default is row 2, B, in the viewport's coordinates. The header case replaces both the
    // target and the point, as the two must belong together.
    QPoint at = RowCentre(2);
    if (where == QLatin1String("header")) {
        target = Form1->StringGrid1->horizontalHeader();
        at = target->rect().center();
    } else if (where == QLatin1String("below")) {
        // Five pixels above the lower edge, which is empty as long as the three rows do not fill
        // the grid.
        at = QPoint(10, target->height() - 5);
    }
    QString description;
    ModalDriver driver([&](QWidget* dialog) {
        // The text in the open dialog tells which row the command acted on. It also serves as the
        // sign that the dialog opened, since no watch here has an empty description.
        description = frmEditWatch->edtBeskrivelse->text();
        dialog->close();
    });
    // A double-click is a click, then a second press that reports itself.
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    QTRY_VERIFY(!description.isEmpty());
    // The row selected at that moment: the click on row 2 selected it.
    QCOMPARE(description,
             where == QLatin1String("row") ? QStringLiteral("B") : QStringLiteral("A"));
}

void TestMainWindowCommands::rightClickActsOnTheRowUnderThePointer_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("Explore") << "Explore1";
    QTest::newRow("Edit") << "Edit2";
    QTest::newRow("Remove") << "Remove1";
}

void TestMainWindowCommands::rightClickActsOnTheRowUnderThePointer()
{
    QFETCH(QString, item);
    StartOnThreeFolders();
    // The selection starts on another row than the one clicked, so a command that ignored the
    // pointer would act on A and fail.
    QCOMPARE(Form1->SelectedRow(), 1);
    auto* action = Form1->findChild<QAction*>(item);

    QString edited;
    // Only the Edit item needs the driver; for the other two no dialog is expected.
    ModalDriver driver([&](QWidget* dialog) {
        edited = frmEditWatch->edtBeskrivelse->text();
        dialog->close();
    });
    RightClickAndPick(3, action);

    if (item == QLatin1String("Explore1")) {
        QCOMPARE(Form1->SelectedRow(), 3);
        QTRY_COMPARE(opened.size(), 1);
        // The URL is turned back into the bytes of a file name, as the program keeps its paths as
        // bytes.
        QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path("C"));
    } else if (item == QLatin1String("Edit2")) {
        QTRY_COMPARE(edited, QStringLiteral("C"));
    } else {
        // Row 3 went; the selection falls back to the new last row.
        QCOMPARE(Form1->SelectedRow(), 2);
        QCOMPARE(Form1->Watches().WatchCount(), 2);
        QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("B"));
    }
}

void TestMainWindowCommands::restingPointerHoldsTheSelection()
{
    StartOnThreeFolders();
    QTableView* grid = Form1->StringGrid1;
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(grid));

    // Never over the grid: the arrow keys move the selection.
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Up);
    QCOMPARE(Form1->SelectedRow(), 1);

    // While the pointer rests on row 2, the selection goes back to row 2
    // after each move, highlight and all.
    MoveMouse(grid->viewport(), RowCentre(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowCentre(2));
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 2);
    // The highlight is checked apart from the selected row, since the grid could go on showing the
    // row the arrow key moved to.
    QCOMPARE(HighlightedRows(), QList<int>{2});

    // Once the pointer has left the grid, the keys move the selection again.
    PointerOutOfWindow();
    // -1 stands for a pointer that is over no row, whether it is outside the grid or below the
    // last row.
    QCOMPARE(State.HotRow, -1);
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 3);
    QCOMPARE(HighlightedRows(), QList<int>{3});
    PressKey(Qt::Key_Up);
    QCOMPARE(Form1->SelectedRow(), 2);

    // A right-click below the last row leaves the selection alone.
    const QPoint below(10, grid->viewport()->height() - 5);
    MoveMouse(grid->viewport(), below);
    QCOMPARE(State.HotRow, -1);
    // The request is sent straight to the viewport, so it needs both the position inside the
    // viewport and the same point on the screen.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, below,
                                grid->viewport()->mapToGlobal(below));
    QApplication::sendEvent(grid->viewport(), &menuEvent);
    QTRY_VERIFY(QApplication::activePopupWidget());
    // The menu has to go before the next key, or Down would move within the menu and not in the
    // grid.
    QApplication::activePopupWidget()->close();
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 3);
}

void TestMainWindowCommands::exploreHandsThePathOverUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks and quotes") << "a folder 'with' \"quotes\"";
    // A shell given this name would run the commands in it and leave the files "pwned" or "pwned2"
    // behind, which the test looks for in the working folder.
    QTest::newRow("shell syntax") << "x; touch pwned $(touch pwned2) `id` &";
    // Both characters mean something in a URL: "%" starts an escape and "#" a fragment. Unless
    // they are encoded, the path would come back changed or cut short.
    QTest::newRow("percent and hash") << "100% #1";
}

void TestMainWindowCommands::exploreHandsThePathOverUnchanged()
{
    QFETCH(QString, name);
    program_->Folder(name);
    program_->Start({});
    Form1->Watches().AddWatchRow(program_->Path(name), "odd", "");
    // The model counts rows from 0 and the window from 1, so index(1, 0) is the row 2 that is
    // right-clicked next.
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
    RightClickAndPick(2, Form1->Explore1);

    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened[0].scheme(), QStringLiteral("file"));
    QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path(name));
    QCOMPARE(FileManager::FolderUrl(program_->Path(name)), opened[0]);
    QVERIFY(!program_->cwd.exists("pwned") && !program_->cwd.exists("pwned2"));
    QVERIFY(openedByDefault.isEmpty());
}

void TestMainWindowCommands::dialogDuringAPassRestartsTheSweep_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("About") << "About1";
    QTest::newRow("Preferences") << "Settings";
}

void TestMainWindowCommands::dialogDuringAPassRestartsTheSweep()
{
    QFETCH(QString, item);
    // Different totals, 5 x 10 = 50 and 5 x 1 = 5, keep the two watches apart in the log.
    program_->Folder("A", 5, 10);
    program_->Folder("B", 5, 1);
    program_->Start({"A", "B"});
    program_->DuringFirstWalk([item] {
        ModalDriver driver([](QWidget* dialog) { dialog->close(); });
        Form1->findChild<QAction*>(item)->trigger();
    });
    // B is the second watch, so its fourth text comes after the fourth text of A and both lists
    // are complete.
    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    // The interrupted sweep ends in "---" for both watches and never in a partial sum. The new
    // sweep starts from the first watch again and gives the full totals.
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---", "(---)...", "50"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---", "(---)...", "5"}));
}

void TestMainWindowCommands::dialogWhileIdleRestartsTheCountdown()
{
    program_->Folder("A", 1, 1);
    program_->Start({"A"});
    // The walk and the total of the first pass are in, so no pass is running when the dialog
    // opens.
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    // A countdown of one second starts now, and the About box stays open
    // for 600 ms of it: the next pass must wait a full second from the
    // close, not the 400 ms the countdown had left. A lower bound holds
    // however late a loaded machine serves the timer.
    Form1->Timer1->setInterval(1000);
    QElapsedTimer sinceClosed;
    ModalDriver driver([&](QWidget* dialog) {
        QTest::qWait(600);
        dialog->close();
        // Started after the close, so that the time the dialog stood open does not count towards
        // the wait.
        sinceClosed.start();
    });
    Form1->About1->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(program_->log->texts[1].size(), 4, 10000);
    // A countdown that merely went on would end after about 400 ms. The limit is 900 and not 1000
    // because Qt's coarse timers may fire a few per cent early.
    QVERIFY2(sinceClosed.elapsed() >= 900, qPrintable(QString::number(sinceClosed.elapsed())));
    // The one-second interval was for a single countdown: after the pass the timer is back at 60
    // seconds.
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

BYTETALLY_TEST_MAIN(TestMainWindowCommands)
#include "tst_MainWindowCommands.moc"
