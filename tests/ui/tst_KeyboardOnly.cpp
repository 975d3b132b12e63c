// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/DriveChooser.h"
#include "browser/FolderBrowser.h"
#include "browser/FolderList.h"
#include "core/ProgramState.h"
#include "support/GridPointer.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

// Every command of the main window run by a user without a mouse: each key
// goes to whatever has the focus, or to the open menu, and every window is
// closed by keys too. No command is called and nothing is clicked.
class TestKeyboardOnly : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void add();
    void edit();
    void remove();
    void countNow();
    void preferences();
    void about_data();
    void about();
    void history();
    void explore_data();
    void explore();
    void closeSaves();

private:
    // From the opening focus on Close, Tab on to the grid and down to `row`.
    static void FocusGridRow(int row);
};

// Rows count from 1: Home goes to row 1 and row - 1 presses of Down follow, so row 3 takes two.
// The focus must be on cmdClose at the start, two Tabs before the grid. A failed comparison leaves
// this helper only; the calling test goes on, though it is already marked as failed.
void TestKeyboardOnly::FocusGridRow(int row)
{
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdClose));
    PressKeys(QStringLiteral("Tab"));
    PressKeys(QStringLiteral("Tab"));
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKeys(QStringLiteral("Home"));
    for (int i = 1; i < row; ++i)
        PressKeys(QStringLiteral("Down"));
    QCOMPARE(Form1->SelectedRow(), row);
}

void TestKeyboardOnly::add()
{
    // Made before the start but not among the three watches, so the folder list can offer it. Four
    // files of 10 bytes give the 40 expected at the end.
    program_->Folder("D", 4, 10);
    StartOnThreeFolders();
    // Shows that the driver ran; otherwise its checks would be skipped without a word.
    bool opened = false;
    ModalDriver driver(
        [&](QWidget* modal) {
            opened = true;
            QVERIFY(WaitForFocusIn(modal));
            QCOMPARE(Focused(), static_cast<QWidget*>(frmAddFiles->DriveComboBox1));
            // The folder list, on the program's folder: its last subfolder
            // is D. Enter opens it, Alt+A puts it on the list, Alt+O adds.
            PressKeys(QStringLiteral("Tab"));
            QCOMPARE(Focused(), static_cast<QWidget*>(frmAddFiles->DirectoryListBox1));
            PressKeys(QStringLiteral("End"));
            PressKeys(QStringLiteral("Return"));
            // Alt+A takes the folder that is open, so Enter must have opened D before it is
            // pressed.
            QCOMPARE(frmAddFiles->Browser().OpenPath(), program_->Path("D"));
            PressKeys(QStringLiteral("Alt+A"));
            QCOMPARE(frmAddFiles->PendingRowCount(), 1);
            // Back past the drive chooser to the pending list, where Space
            // selects the lone row and opens its description to Tab.
            PressKeys(QStringLiteral("Shift+Tab"));
            PressKeys(QStringLiteral("Shift+Tab"));
            QCOMPARE(Focused(), static_cast<QWidget*>(frmAddFiles->StringGrid1));
            PressKeys(QStringLiteral("Space"));
            PressKeys(QStringLiteral("Tab"));
            QCOMPARE(Focused(), static_cast<QWidget*>(frmAddFiles->edtBeskrivelse));
            // Selects the description already there, so that "Deep" replaces it.
            PressKeys(QStringLiteral("Ctrl+A"));
            QTest::keyClicks(Focused(), QStringLiteral("Deep"));
            PressKeys(QStringLiteral("Alt+O"));
            QTRY_VERIFY(!modal->isVisible());
        },
        [](QWidget* modal) { return modal == frmAddFiles; });
    PressKeys(QStringLiteral("Ins"));
    QVERIFY(opened);
    // Three watches from the start and the new one, which goes last, as row 4.
    QCOMPARE(Form1->Watches().WatchCount(), 4);
    QCOMPARE(Form1->Watches().Row(4).FolderPath, program_->Path("D"));
    QCOMPARE(Form1->Watches().Row(4).Description, QByteArray("Deep"));
    QVERIFY(program_->SettingsFile().contains("\"" + program_->Path("D") + "\",\"" +
                                              Form1->Watches().Row(4).Description + "\""));
    // And counted.
    QTRY_COMPARE(Form1->Watches().Row(4).SizeText, QByteArray("40"));
}

// Renames the middle watch, so an edit that ignored the grid's selection and changed row 1 would
// show. The opening text is selected, so typing replaces it.
void TestKeyboardOnly::edit()
{
    StartOnThreeFolders();
    FocusGridRow(2);
    bool typed = false;
    ModalDriver driver(
        [&](QWidget* modal) {
            QVERIFY(WaitForFocusIn(modal));
            QCOMPARE(Focused(), static_cast<QWidget*>(frmEditWatch->edtBeskrivelse));
            TypeText(QStringLiteral("Bees"));
            PressKeys(QStringLiteral("Return"));
            QTRY_VERIFY(!modal->isVisible());
            // Set last, so it is true only if every check above it passed and Return closed the
            // dialog.
            typed = true;
        },
        [](QWidget* modal) { return modal == frmEditWatch; });
    PressKeys(QStringLiteral("Ctrl+W"));
    QVERIFY(typed);
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("Bees"));
    QVERIFY(program_->SettingsFile().contains("\"" + program_->Path("B") + "\",\"Bees\""));
}

// Takes out the middle of three watches, so both neighbours can be checked: A stays in row 1 and C
// moves from row 3 to row 2.
void TestKeyboardOnly::remove()
{
    StartOnThreeFolders();
    FocusGridRow(2);
    PressKeys(QStringLiteral("Del"));
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("A"));
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("C"));
    // The closing quote is part of the search, so a longer path that merely begins like B's does
    // not count as a match.
    QTRY_VERIFY(!program_->SettingsFile().contains(program_->Path("B") + "\""));
    QVERIFY(program_->SettingsFile().contains(program_->Path("C") + "\""));
}

// Changes the size of A before each pass, so its total shows that the folder was really walked
// again: 5 files of 10 make 50, then 6 make 60.
void TestKeyboardOnly::countNow()
{
    StartOnThreeFolders();
    program_->Folder("A", 5, 10);
    PressKeys(QStringLiteral("F5"));
    // A pass adds two texts to each watch, so the third watch goes from 2 to 4 here and to 6 after
    // the button. Waiting for the last watch means that A's total is already in when it is
    // compared without a wait.
    QTRY_COMPARE(program_->log->texts[3].size(), 4);
    QCOMPARE(program_->log->texts[1].last(), QByteArray("50"));

    // The button, reached by Tab: Close, Add, the grid, Remove, Count now.
    program_->Folder("A", 6, 10);
    // The four Tabs are counted from cmdClose, so the focus has to be there first.
    QVERIFY(GiveFocusBack(Form1));
    for (int i = 0; i < 4; ++i)
        PressKeys(QStringLiteral("Tab"));
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdCountNow));
    PressKeys(QStringLiteral("Space"));
    QTRY_COMPARE(program_->log->texts[3].size(), 6);
    QCOMPARE(program_->log->texts[1].last(), QByteArray("60"));
}

void TestKeyboardOnly::preferences()
{
    StartOnThreeFolders();
    // Alt+E, P opens it on the interval, which typing replaces; Tab reaches
    // Ok and Space presses it.
    {
        // The driver lives in this block only, and is gone before the results are compared.
        ModalDriver driver(
            [&](QWidget* modal) {
                QVERIFY(WaitForFocusIn(modal));
                QCOMPARE(Focused(), static_cast<QWidget*>(frmSettings->EditInterval));
                TypeText(QStringLiteral("25"));
                PressKeys(QStringLiteral("Tab"));
                QCOMPARE(Focused(), static_cast<QWidget*>(frmSettings->Button3));
                PressKeys(QStringLiteral("Space"));
                QTRY_VERIFY(!modal->isVisible());
            },
            [](QWidget* modal) { return modal == frmSettings; });
        PressKeys(QStringLiteral("Alt+E"));
        // The P means Preferences only while this menu is open, so the menu has to be up before
        // the letter is sent.
        QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Edit1);
        PressKeys(QStringLiteral("P"));
        QTRY_VERIFY(!frmSettings->isVisible());
    }
    QCOMPARE(State.CountInterval, quint16(25));
    // Ok has also written the interval to the sixth line of the settings file; the '\r' is part of
    // its line end.
    QCOMPARE(program_->SettingsFile().split('\n').value(5), QByteArray("25\r"));
}

// Pairs the two ways to open the box with three keys that close it.
void TestKeyboardOnly::about_data()
{
    QTest::addColumn<QStringList>("opener");
    QTest::addColumn<QString>("closer");

    QTest::newRow("F1, Escape") << QStringList{"F1"} << "Escape";
    QTest::newRow("Alt+H A, Enter") << QStringList{"Alt+H", "A"} << "Return";
    QTest::newRow("F1, Space") << QStringList{"F1"} << "Space";
}

void TestKeyboardOnly::about()
{
    QFETCH(QStringList, opener);
    QFETCH(QString, closer);

    StartOnThreeFolders();
    bool closed = false;
    ModalDriver driver(
        [&](QWidget* modal) {
            QVERIFY(WaitForFocusIn(modal));
            PressKeys(closer);
            QTRY_VERIFY(!modal->isVisible());
            closed = true;
        },
        [](QWidget* modal) { return modal == AboutBox; });
    // With two keys the first opens the menu and the second picks the item from it; F1 opens the
    // box directly.
    for (const QString& key : opener)
        PressKeys(key);
    QTRY_VERIFY(closed);
    // Escape on the main window closes the program, so a closing key that went through to it would
    // be noticed here.
    QVERIFY(Form1->isVisible());
}

// This window is not driven through a ModalDriver: the key that opens it returns at once, and the
// test itself sends the keys that follow. Row 3 is chosen so that the folder shown must come from
// the grid's selection.
void TestKeyboardOnly::history()
{
    StartOnThreeFolders();
    FocusGridRow(3);
    PressKeys(QStringLiteral("Alt+E"));
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Edit1);
    PressKeys(QStringLiteral("H"));
    // The pointer may be null until the window has been asked for, so it is tested before it is
    // used.
    QTRY_VERIFY(Form1->HistoryWindow1() && Form1->HistoryWindow1()->isVisible());
    HistoryWindow* window = Form1->HistoryWindow1();
    QVERIFY(WaitForFocusIn(window));
    QCOMPARE(window->ChosenFolder(), program_->Path("C"));
    PressKeys(QStringLiteral("Escape"));
    QTRY_VERIFY(!window->isVisible());
    // Escape must close the history alone and not reach the main window, where it presses Close.
    QVERIFY(Form1->isVisible());
}

void TestKeyboardOnly::explore_data()
{
    QTest::addColumn<QString>("opener");

    QTest::newRow("Shift+F10") << "Shift+F10";
    // The window system turns the Menu key into a context menu request to
    // the focused widget, which a test's key press does not do.
    QTest::newRow("Menu key") << "Menu";
}

void TestKeyboardOnly::explore()
{
    QFETCH(QString, opener);

    StartOnThreeFolders();
    FocusGridRow(2);
    OpenMenuByKeys(opener);
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    QCOMPARE(Form1->SelectedRow(), 2);
    // A menu opened by keys starts on its first item: Return picks it.
    QCOMPARE(Form1->PopupMenu1->activeAction(), Form1->Explore1);
    PressKeys(QStringLiteral("Return"));
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path("B"));
    QVERIFY(!QApplication::activePopupWidget());
}

void TestKeyboardOnly::closeSaves()
{
    StartOnThreeFolders();
    // Gone, so that only the close can bring it back.
    QVERIFY(QFile::remove(program_->cwd.path() + QStringLiteral("/Bytetall.ini")));
    PressKeys(QStringLiteral("Ctrl+Q"));
    QTRY_VERIFY(!Form1->isVisible());
    QVERIFY(State.Closing);
    // Read without waiting: once the window is hidden, the new file must already be there with all
    // three folders.
    for (const char* name : {"A", "B", "C"})
        QVERIFY(program_->SettingsFile().contains("\"" + program_->Path(name) + "\""));
}

BYTETALLY_TEST_MAIN(TestKeyboardOnly)
#include "tst_KeyboardOnly.moc"
