/*
 * Drives the add and edit dialogs and the remove command with simulated clicks and keys, then
 * checks the watch list, the settings file, the count timer and the waiting requests. Each test
 * gets a new RunningProgram from init, adds any further folders it needs and calls Start with the
 * watches to begin with. Add and Edit set up a ModalDriver and then click the main window's
 * button, which returns only after the script has closed the dialog; checks in the script see the
 * open dialog, later ones its effect. Commands given while a count runs wait in
 * State.PendingRemoveRow and State.PendingEditRow, where -1 means none.
 */
#include "browser/FolderList.h"
#include "browser/PathLabel.h"
#include "core/ProgramState.h"
#include "platform/FileSystem.h"
#include "platform/Timer.h"
#include "support/FileSizeLimit.h"
#include "support/ModalDriver.h"
#include "support/NoAccessOverride.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit5.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/WatchList.h"

#include <dirent.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QtTest>

namespace {

// Opens the entry named `name` of a dialog's folder list by double-clicking it.
void OpenEntry(FolderList* list, const QString& name)
{
    // Searches the top level from row 0 and stops at the first entry whose whole text is `name`.
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                       name, 1, Qt::MatchExactly);
    // A failed check returns from this helper alone: the test is marked as failed, but its caller
    // runs on.
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the list
    // itself. The single click comes first, so the entry is already selected when the double click
    // arrives.
    const QPoint at = list->visualRect(found[0]).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Rows count from 1 here, as in WatchList::Row, while the grid counts from 0: Cell(3, 1) reads
// item(2, 1). A cell without an item reads as an empty string, so a blank row can be compared with
// QString().
QString Cell(int row, int column)
{
    const QTableWidgetItem* item = frmAddFiles->StringGrid1->item(row - 1, column);
    return item ? item->text() : QString();
}

// Takes a row counted from 1 and clicks the middle of its description cell, so the selection
// changes by the same path as for a user. Setting the current cell in code could skip what a click
// triggers.
void SelectPendingRow(int row)
{
    QTableWidget* grid = frmAddFiles->StringGrid1;
    const QPoint at = grid->visualRect(grid->model()->index(row - 1, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// On a button that opens a modal dialog this returns only when the dialog has closed, so whatever
// drives the dialog must be set up before the call.
void Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of its _data slot. Add and Edit are private without being slots, so they are not taken for
// tests.
class TestAddEditDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addFillsRowOneThenAppends();
    void removingARowKeepsTheOthersDescriptions();
    void removingTheOnlyRowEmptiesTheList();
    void descriptionBoxFollowsTheSelectedRow();
    void cancelKeepsThePendingRows();

    void editExistingFolder();
    void editMissingFolder();
    void editToAnotherFolder();
    void cancelEditChangesNothing();

    void removeDuringAPassWaitsForItsEnd();
    void repeatedRequestTakesTheNewerRow();
    void removalComesBeforeTheWaitingEdit();
    void waitingEditWithNoWatchLeftDoesNothing();
    void withoutWatchesRemoveAndEditDoNothing();

    void currentDirectoryIsPutBack_data();
    void currentDirectoryIsPutBack();

    void okWithoutBrowsingKeepsTheStoredPath_data();
    void okWithoutBrowsingKeepsTheStoredPath();
    void untouchedDescriptionKeepsItsBytes_data();
    void untouchedDescriptionKeepsItsBytes();
    void failedSaveAfterEditStillShowsTheNewFolderUncounted();
    void failedSaveAfterAddEmptiesThePendingList();

private:
    // Runs the Add command with `script` driving the dialog.
    void Add(const std::function<void()>& script);
    // Runs the Edit command on the selected row with `script` driving it.
    void Edit(const std::function<void()>& script);

    // Set from init to cleanup only; the tests and both helpers use it without a null check.
    std::unique_ptr<RunningProgram> program_;
    // The fixture folder's path in its encoded bytes. The browser must open there, and the process
    // must be back there after a dialog closes.
    QByteArray start_;
};

// Each folder holds one file of 10 bytes, so a finished count of A, B or C reads "10". Start is
// left to the tests, because each needs other watches.
void TestAddEditDialogs::init()
{
    program_ = std::make_unique<RunningProgram>();
    for (const char* name : {"A", "B", "C"})
        program_->Folder(name, 1, 10);
    start_ = program_->cwd.encodedPath();
}

void TestAddEditDialogs::cleanup()
{
    // Ends the program before the next init. Left to the assignment there, the new program would
    // be built while the old one still existed.
    program_.reset();
}

void TestAddEditDialogs::Add(const std::function<void()>& script)
{
    // Must be in place before the click below, which does not return while the dialog is open. The
    // second function limits the driver to this dialog, so the script never runs on another modal
    // window, such as the error box after a failed save.
    ModalDriver driver(
        [&](QWidget*) {
            // The scripts send keys, which reach the right control only once the dialog has the
            // focus.
            QVERIFY(WaitForFocusIn(frmAddFiles));
            script();
        },
        [](QWidget* modal) { return modal == frmAddFiles; });
    Click(Form1->cmdAdd);
    QVERIFY(!frmAddFiles->isVisible());
}

// Works like Add, but on the grid's current row: a test that wants another row than the initial
// one sets the current index first.
void TestAddEditDialogs::Edit(const std::function<void()>& script)
{
    ModalDriver driver(
        [&](QWidget*) {
            QVERIFY(WaitForFocusIn(frmEditWatch));
            script();
        },
        [](QWidget* modal) { return modal == frmEditWatch; });
    Click(Form1->cmdEdit);
    QVERIFY(!frmEditWatch->isVisible());
}

void TestAddEditDialogs::addFillsRowOneThenAppends()
{
    program_->Start({});
    // The full interval shows that the first pass is over. Only then does an interval of 10 after
    // Ok prove that the add asked for a prompt count.
    QTRY_VERIFY(Form1->Timer1->Interval() == 60000u);
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));

    Add([&] {
        FolderList* list = frmAddFiles->DirectoryListBox1;
        // The browser opens on the fixture folder, so A is listed at once.
        QCOMPARE(list->OpenPath(), start_);
        OpenEntry(list, "A");
        Click(frmAddFiles->Button3);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        QCOMPARE(Cell(1, 1), QString::fromUtf8(DefaultDescription(program_->Path("A"), true)));
        OpenEntry(list, program_->cwd.path().section('/', -1));
        OpenEntry(list, "B");
        Click(frmAddFiles->Button3);
        // Clicked twice on purpose: the same folder may be pending, and later watched, more than
        // once.
        Click(frmAddFiles->Button3);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 3);
        QCOMPARE(Cell(3, 0), QString::fromUtf8(program_->Path("B")));
        Click(frmAddFiles->Button1);
    });

    const WatchList& watches = Form1->Watches();
    QCOMPARE(watches.WatchCount(), 3);
    QCOMPARE(watches.Row(1).FolderPath, program_->Path("A"));
    QCOMPARE(watches.Row(2).FolderPath, program_->Path("B"));
    QCOMPARE(watches.Row(3).FolderPath, program_->Path("B"));
    QVERIFY(watches.Row(1).Description.startsWith("A on /"));
    // All three rows go into the file with a single save.
    QCOMPARE(writes.count(), 1);
    // Added while idle: counted almost at once.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    QTRY_COMPARE(watches.Row(3).SizeText, QByteArray("10"));
    // The pending list is empty again.
    QCOMPARE(frmAddFiles->PendingRowCount(), 0);
    QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
}

void TestAddEditDialogs::removingARowKeepsTheOthersDescriptions()
{
    program_->Start({});
    Add([&] {
        FolderList* list = frmAddFiles->DirectoryListBox1;
        const QString top = program_->cwd.path().section('/', -1);
        for (const char* name : {"A", "B", "C"}) {
            OpenEntry(list, name);
            Click(frmAddFiles->Button3);
            // Back to the fixture folder each time, since the next name is not listed inside the
            // folder just opened.
            OpenEntry(list, top);
        }
        SelectPendingRow(3);
        // Tab from the list to the box selects its text; typing replaces it.
        PressKey(Qt::Key_Tab);
        QCOMPARE(Focused(), static_cast<QWidget*>(frmAddFiles->edtBeskrivelse));
        TypeText("third");
        QCOMPARE(Cell(3, 1), QStringLiteral("third"));

        SelectPendingRow(2);
        Click(frmAddFiles->Button4);
        // B has gone and C has moved up from row 3 to row 2. The two checks below make sure that
        // its path and its typed description moved together.
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 2);
        QCOMPARE(Cell(2, 0), QString::fromUtf8(program_->Path("C")));
        QCOMPARE(Cell(2, 1), QStringLiteral("third"));
        QVERIFY(!frmAddFiles->edtBeskrivelse->isEnabled());
        QVERIFY(frmAddFiles->edtBeskrivelse->text().isEmpty());
        // The last row removed: the selection goes to the row above, whose
        // description stays.
        Click(frmAddFiles->Button4);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        // Counted from 0 by the grid: the selection is now on A, which Cell reads as row 1.
        QCOMPARE(frmAddFiles->StringGrid1->currentRow(), 0);
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        Click(frmAddFiles->Button2);
    });
    // Button2 cancels, so A, still pending, does not become a watch.
    QCOMPARE(Form1->Watches().WatchCount(), 0);
}

void TestAddEditDialogs::removingTheOnlyRowEmptiesTheList()
{
    program_->Start({});
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    Add([&] {
        OpenEntry(frmAddFiles->DirectoryListBox1, "A");
        Click(frmAddFiles->Button3);
        SelectPendingRow(1);
        Click(frmAddFiles->Button4);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        QCOMPARE(Cell(1, 0), QString());
        // The row count is 1 with or without a folder; this is the check that shows the list is
        // empty.
        QCOMPARE(frmAddFiles->PendingRowCount(), 0);
        // Ok on an empty list is Cancel.
        Click(frmAddFiles->Button1);
    });
    QCOMPARE(frmAddFiles->Tag, 0);
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    QCOMPARE(writes.count(), 0);
}

void TestAddEditDialogs::descriptionBoxFollowsTheSelectedRow()
{
    program_->Start({});
    Add([&] {
        QLineEdit* box = frmAddFiles->edtBeskrivelse;
        // No pending row is selected yet, so there is nothing to describe.
        QVERIFY(!box->isEnabled());
        OpenEntry(frmAddFiles->DirectoryListBox1, "A");
        Click(frmAddFiles->Button3);
        // Adding touches neither the selection nor the box.
        QVERIFY(!box->isEnabled());
        SelectPendingRow(1);
        QVERIFY(box->isEnabled());
        QCOMPARE(box->text(), Cell(1, 1));
        PressKey(Qt::Key_Tab);
        QCOMPARE(Focused(), static_cast<QWidget*>(box));
        PressKey(Qt::Key_Backspace);
        QCOMPARE(Cell(1, 1), QString());
        // A row whose description was erased cannot be described again.
        SelectPendingRow(1);
        QVERIFY(!box->isEnabled());
        Click(frmAddFiles->Button1);
    });
    // Its folder is still added, described by its path.
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray());
}

void TestAddEditDialogs::cancelKeepsThePendingRows()
{
    program_->Start({});
    Add([&] {
        OpenEntry(frmAddFiles->DirectoryListBox1, "A");
        Click(frmAddFiles->Button3);
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    // The rows outlive the closed dialog. Nothing is added on this second opening, so the one
    // watch at the end comes from the first.
    Add([&] {
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        Click(frmAddFiles->Button1);
    });
    QCOMPARE(Form1->Watches().WatchCount(), 1);
}

void TestAddEditDialogs::editExistingFolder()
{
    program_->Start({"A", "B"});
    // Waits for B's total, so the "10" checked after the edit is a total that was kept.
    QTRY_COMPARE(Form1->Watches().Row(2).SizeText, QByteArray("10"));
    // Model rows count from 0 and Row() from 1: index 1 is B, Row(2).
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));

    Edit([&] {
        QCOMPARE(frmEditWatch->OpenFolderPath(), program_->Path("B"));
        QCOMPARE(frmEditWatch->lblNote->text(), QString());
        QCOMPARE(frmEditWatch->edtBeskrivelse->text(), QStringLiteral("B"));
        // Needs no Tab: the dialog opens with the focus in the description and its text selected,
        // or the result would not be plain "Bee".
        TypeText("Bee");
        Click(frmEditWatch->Button1);
    });
    const Watch& watch = Form1->Watches().Row(2);
    QCOMPARE(watch.Description, QByteArray("Bee"));
    QCOMPARE(watch.FolderPath, program_->Path("B"));
    // The folder stayed the same, so its total is kept although the description changed.
    QCOMPARE(watch.SizeText, QByteArray("10"));
    QCOMPARE(writes.count(), 1);
    QVERIFY(program_->SettingsFile().contains("\"Bee\""));
}

// A watched folder that does not exist makes the browser start at the root, with a note naming the
// lost path. Ok without browsing then stores the root as the new folder.
void TestAddEditDialogs::editMissingFolder()
{
    program_->Start({"A", "gone"});
    // No folder "gone" was ever made, so its count ends with this text.
    QTRY_COMPARE(Form1->Watches().Row(2).SizeText, QByteArray("Not found!"));
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));

    Edit([&] {
        QCOMPARE(frmEditWatch->OpenFolderPath(), FileSystem::RootFolder());
        QCOMPARE(frmEditWatch->lblNote->text(), "NOTE: Previously selected directory, \r\n'" +
                                                    QString::fromUtf8(program_->Path("gone")) +
                                                    "'\r\n was not found.");
        Click(frmEditWatch->Button1);
    });
    // A prompt pass is due, but nothing has let the timer fire since the
    // dialog closed: held now, it never counts the machine's root.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    Form1->Timer1->setEnabled(false);
    QCOMPARE(Form1->Watches().Row(2).FolderPath, QByteArray("/"));
    QCOMPARE(Form1->Watches().Row(2).SizeText, QByteArray("---"));
}

void TestAddEditDialogs::editToAnotherFolder()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    // The log keeps the texts of the first count too; cleared here, entry 0 is the first text set
    // by the edit.
    program_->log->texts.clear();
    Edit([&] {
        FolderList* list = frmEditWatch->DirectoryListBox1;
        // The dialog opens on A itself, so the way to C leads up through the fixture folder.
        OpenEntry(list, program_->cwd.path().section('/', -1));
        OpenEntry(list, "C");
        Click(frmEditWatch->Button1);
    });
    QCOMPARE(Form1->Watches().Row(1).FolderPath, program_->Path("C"));
    QVERIFY(program_->SettingsFile().contains(program_->Path("C")));
    // "---" at once, then a prompt pass counts the new folder.
    QCOMPARE(program_->log->texts[1].value(0), QByteArray("---"));
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    // The texts logged for row 1 are "---" from the edit, one from the running pass, and the
    // total.
    QTRY_COMPARE(program_->log->texts[1].size(), 3);
    QCOMPARE(program_->log->texts[1].last(), QByteArray("10"));
}

void TestAddEditDialogs::cancelEditChangesNothing()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    // A copy, not a reference: a reference would compare the row with itself and could not show a
    // change.
    const Watch before = Form1->Watches().Row(1);
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    Edit([&] {
        TypeText("ignored");
        Click(frmEditWatch->Button2);
    });
    QCOMPARE(Form1->Watches().Row(1), before);
    QCOMPARE(writes.count(), 0);
    QCOMPARE(State.PendingEditRow, -1);
    QVERIFY(Form1->cmdEdit->isEnabled());
    // Idle before: a prompt pass follows all the same.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
}

// The pass works through the rows, so a removal in the middle of it is only noted; the row goes
// when the pass has stopped. The timer then starts a full interval, not a prompt count.
void TestAddEditDialogs::removeDuringAPassWaitsForItsEnd()
{
    // Thirty files give the walk enough entries for the commands below to arrive while it is still
    // running.
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        PressKey(Qt::Key_Delete);
        // Waiting: nothing removed yet, the button disabled.
        QCOMPARE(Form1->Watches().WatchCount(), 3);
        QVERIFY(!Form1->cmdRemove->isEnabled());
        // Holds the row counted from 1, so model index 1 becomes 2.
        QCOMPARE(State.PendingRemoveRow, 2);
    });
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    // The sweep stopped without starting over: every watch kept its text.
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---"}));
    // B moved up from row 3 and was not counted yet, hence the "---" below.
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("B"));
    QCOMPARE(Form1->Watches().Row(2).SizeText, QByteArray("---"));
    QVERIFY(Form1->cmdRemove->isEnabled());
    QCOMPARE(State.PendingRemoveRow, -1);
    // The next count comes a full interval later.
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

// There is room for one waiting removal, and a later request replaces it. The first asks for row 2
// (A) and the second for row 3 (B); only B may go. The two menu commands are different actions
// that share the same request.
void TestAddEditDialogs::repeatedRequestTakesTheNewerRow()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        Form1->Removewatch1->trigger();
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(2, 0));
        Form1->Remove1->trigger();
    });
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    // A count of 2 would also hold if A had been removed, so the names of the remaining rows
    // decide.
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("big"));
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("A"));
}

// The edit is asked for first and the removal second, yet the removal must be carried out first.
void TestAddEditDialogs::removalComesBeforeTheWaitingEdit()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        Form1->Watch1->trigger();
        QVERIFY(!Form1->cmdEdit->isEnabled());
        Form1->Removewatch1->trigger();
    });
    QString edited;
    bool timerOffDuringEdit = false;
    // Used directly instead of Edit(): the waiting edit opens its dialog when the pass ends, with
    // no click to start it.
    ModalDriver driver(
        [&](QWidget*) {
            edited = frmEditWatch->edtBeskrivelse->text();
            // Noted while the dialog is open, because the timer is running again by the time the
            // test can check it.
            timerOffDuringEdit = !Form1->Timer1->Enabled();
            Click(frmEditWatch->Button2);
        },
        [](QWidget* modal) { return modal == frmEditWatch; });

    QTRY_VERIFY(!edited.isEmpty());
    // Row 2 ("A") went first; the edit then opened on the row selected after
    // the removal, which now holds "B".
    QCOMPARE(Form1->Watches().WatchCount(), 2);
    QCOMPARE(edited, QStringLiteral("B"));
    QVERIFY(timerOffDuringEdit);
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    QVERIFY(Form1->cmdEdit->isEnabled());
    QCOMPARE(State.PendingEditRow, -1);
}

void TestAddEditDialogs::waitingEditWithNoWatchLeftDoesNothing()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big"});
    program_->DuringFirstWalk([] {
        Form1->Watch1->trigger();
        Form1->Removewatch1->trigger();
    });
    bool dialogOpened = false;
    // Without a filter, any modal window is noticed and closed, so an unexpected dialog fails the
    // test instead of blocking it.
    ModalDriver driver([&](QWidget* dialog) {
        dialogOpened = true;
        dialog->close();
    });
    QTRY_COMPARE(Form1->Watches().WatchCount(), 0);
    // The pass settles the waiting edit before it gives the timer back: a
    // dialog would have held it, and been seen, before this holds.
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QVERIFY(!dialogOpened);
    QCOMPARE(State.PendingEditRow, -1);
    QVERIFY(Form1->cmdEdit->isEnabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

void TestAddEditDialogs::withoutWatchesRemoveAndEditDoNothing()
{
    program_->Start({});
    bool dialogOpened = false;
    ModalDriver driver([&](QWidget* dialog) {
        dialogOpened = true;
        dialog->close();
    });
    // A dialog would open inside the click, which returns only once the
    // driver has closed it.
    Click(Form1->cmdRemove);
    Click(Form1->cmdEdit);
    QVERIFY(!dialogOpened);
    QVERIFY(Form1->cmdRemove->isEnabled());
    QVERIFY(Form1->cmdEdit->isEnabled());
    // With no watch to act on, the clicks must not leave a request behind that a later pass would
    // carry out.
    QCOMPARE(State.PendingRemoveRow, -1);
    QCOMPARE(State.PendingEditRow, -1);
}

void TestAddEditDialogs::currentDirectoryIsPutBack_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("close");

    // Eight rows, each dialog with each way to close it. Qt Test copies the row name, so the
    // temporary QByteArray may end with the statement.
    for (bool edit : {false, true}) {
        const char* dialog = edit ? "Edit, " : "Add, ";
        QTest::newRow(QByteArray(dialog).append("Ok").constData()) << edit << "ok";
        QTest::newRow(QByteArray(dialog).append("Cancel").constData()) << edit << "cancel";
        QTest::newRow(QByteArray(dialog).append("Esc").constData()) << edit << "esc";
        QTest::newRow(QByteArray(dialog).append("close box").constData()) << edit << "close box";
    }
}

void TestAddEditDialogs::currentDirectoryIsPutBack()
{
    QFETCH(bool, edit);
    QFETCH(QString, close);

    // The Edit rows need a watch to open the dialog on.
    program_->Start({"A"});
    QDialog* dialog = edit ? static_cast<QDialog*>(frmEditWatch) : frmAddFiles;
    QPushButton* ok = edit ? frmEditWatch->Button1 : frmAddFiles->Button1;
    QPushButton* cancel = edit ? frmEditWatch->Button2 : frmAddFiles->Button2;
    const auto script = [&] {
        // Whatever moved the process meanwhile, the close puts it back.
        QVERIFY(FileSystem::SetCurrentDirectory("/"));
        if (close == QLatin1String("ok"))
            Click(ok);
        else if (close == QLatin1String("cancel"))
            Click(cancel);
        else if (close == QLatin1String("esc"))
            PressKey(Qt::Key_Escape);
        else
            dialog->close();
    };
    edit ? Edit(script) : Add(script);
    QCOMPARE(FileSystem::CurrentDirectory(), start_);
}

// Each path can be spelled or resolved differently by a browser: "A/../B", for example, leads to
// B. The stored spelling must survive an Ok that chose no other folder.
void TestAddEditDialogs::okWithoutBrowsingKeepsTheStoredPath_data()
{
    QTest::addColumn<QString>("stored"); // below the fixture folder
    QTest::addColumn<bool>("unlistable");

    QTest::newRow("a folder that cannot be listed") << "locked" << true;
    QTest::newRow("a trailing slash") << "B/" << false;
    QTest::newRow("a doubled slash") << "A//B" << false;
    QTest::newRow("a step up") << "A/../B" << false;
    QTest::newRow("a step in place") << "./B" << false;
    QTest::newRow("a symbolic link") << "link" << false;
}

void TestAddEditDialogs::okWithoutBrowsingKeepsTheStoredPath()
{
    QFETCH(QString, stored);
    QFETCH(bool, unlistable);

    // "A//B" has to lead to an existing folder, and "locked" needs its own folder to be locked.
    program_->Folder("A/B");
    program_->Folder("locked/inside");
    QVERIFY(QFile::link(program_->cwd.path() + "/B", program_->cwd.path() + "/link"));
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    const QByteArray path = program_->Path(stored);
    // Set behind the dialog's back after the count, so the row still shows the total "10" that the
    // end of the test expects to find unchanged.
    Form1->Watches().setFolderPath(1, path);
    const QByteArray locked = program_->Path("locked");
    QVERIFY(QFile::setPermissions(QFile::decodeName(locked), {}));
    // Gives the owner access again even when a check returns early. Without it "inside" could not
    // be deleted by an ordinary user when the fixture is cleared away.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(QFile::decodeName(locked),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // Declared outside the block because it is filled while the dialog is open and compared after
    // the override has ended.
    QByteArray shownPath;
    {
        // The window's thread, which lists the browser's folders, is held
        // to the permission bits even as root.
        NoAccessOverride asAUser;
        QVERIFY(asAUser.ok());
        if (unlistable) {
            // Proves the starting condition under the same override the dialog runs with. If the
            // folder could be listed, the row would pass without testing anything.
            DIR* dir = ::opendir(locked.constData());
            if (dir)
                ::closedir(dir);
            QVERIFY2(!dir, "the fixture folder can be listed: nothing to test");
        }
        Edit([&] {
            shownPath = frmEditWatch->lblDirName->path();
            PressKey(Qt::Key_Return);
        });
    }
    // Shows that Return was taken as Ok. After a Cancel the path would be unchanged too, and prove
    // nothing.
    QCOMPARE(frmEditWatch->Tag, 1);
    const Watch& watch = Form1->Watches().Row(1);
    QCOMPARE(watch.FolderPath, path);
    // A line of the file begins with the quoted path, followed by the description; the line break
    // in front ties the match to the start of a line.
    QVERIFY(program_->SettingsFile().contains("\r\n\"" + path + "\",\"A\","));
    // The folder did not change: its total stands.
    QCOMPARE(watch.SizeText, QByteArray("10"));
    // The browser names the folder it was given, even one it cannot list.
    if (unlistable)
        QCOMPARE(shownPath, path);
}

void TestAddEditDialogs::untouchedDescriptionKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("typed"); // empty: the box is left alone
    QTest::addColumn<QByteArray>("stored");

    // Split in two because a hex escape takes every hex digit that follows: in one piece, the "be"
    // of "ber" would be read as part of \xfc.
    const QByteArray latin1 = "Caf\xe9 \xfc"
                              "ber";
    QTest::newRow("not UTF-8, untouched") << latin1 << "" << latin1;
    // 0xc3 opens a two-byte UTF-8 sequence whose second byte is absent.
    QTest::newRow("not UTF-8, half a sequence") << QByteArray("x\xc3") << "" << QByteArray("x\xc3");
    QTest::newRow("UTF-8, untouched")
        << QByteArray("Caf\xc3\xa9") << "" << QByteArray("Caf\xc3\xa9");
    // Typed text is stored as UTF-8, so the single byte e9 is replaced by c3 a9.
    QTest::newRow("not UTF-8, retyped")
        << latin1 << QString::fromUtf8("Caf\xc3\xa9") << QByteArray("Caf\xc3\xa9");
}

// The box holds a QString, and bytes that are not UTF-8 do not survive the way there and back. The
// old bytes must therefore stay unless the text was edited.
void TestAddEditDialogs::untouchedDescriptionKeepsItsBytes()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);

    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    // As the settings file of another system can hold it.
    Form1->Watches().setDescription(1, description);
    Edit([&] {
        if (!typed.isEmpty())
            TypeText(typed);
        PressKey(Qt::Key_Return);
    });
    QCOMPARE(frmEditWatch->Tag, 1);
    QCOMPARE(Form1->Watches().Row(1).Description, stored);
    QVERIFY(program_->SettingsFile().contains(",\"" + stored + "\","));
}

void TestAddEditDialogs::failedSaveAfterEditStillShowsTheNewFolderUncounted()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    const QByteArray before = program_->SettingsFile();
    // Outlives the limit's block, since what it saw is checked below; the limit itself covers just
    // the edit and its save.
    BoxAnswerer box;
    {
        FileSizeLimit limit(1);
        Edit([&] {
            FolderList* list = frmEditWatch->DirectoryListBox1;
            OpenEntry(list, program_->cwd.path().section('/', -1));
            OpenEntry(list, "C");
            Click(frmEditWatch->Button1);
        });
    }
    QVERIFY(box.seen);
    QCOMPARE(box.text, QStringLiteral("File too large."));
    // The failed save left the old settings in place, so memory and file differ from here on: the
    // row holds C, the file still A.
    QCOMPARE(program_->SettingsFile(), before);
    // The row holds the new folder, and says its total is not known yet.
    QCOMPARE(Form1->Watches().Row(1).FolderPath, program_->Path("C"));
    QCOMPARE(Form1->Watches().Row(1).SizeText, QByteArray("---"));
}

void TestAddEditDialogs::failedSaveAfterAddEmptiesThePendingList()
{
    program_->Start({});
    const QByteArray before = program_->SettingsFile();
    {
        BoxAnswerer box;
        FileSizeLimit limit(1);
        Add([&] {
            OpenEntry(frmAddFiles->DirectoryListBox1, "A");
            Click(frmAddFiles->Button3);
            Click(frmAddFiles->Button1);
        });
        // Makes sure the save really failed; otherwise the checks below would say nothing about
        // that case.
        QVERIFY(box.seen);
    }
    QCOMPARE(program_->SettingsFile(), before);
    // The folder became a watch despite the failed save. Were it still pending as well, the next
    // Ok would add it a second time.
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(frmAddFiles->PendingRowCount(), 0);

    // The next Ok adds nothing again: the list is empty, so it is Cancel.
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    Add([&] { Click(frmAddFiles->Button1); });
    QCOMPARE(frmAddFiles->Tag, 0);
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(writes.count(), 0);
}

BYTETALLY_TEST_MAIN(TestAddEditDialogs)
#include "tst_AddEditDialogs.moc"
