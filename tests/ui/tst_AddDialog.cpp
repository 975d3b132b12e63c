// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderList.h"
#include "platform/FileSystem.h"
#include "platform/Timer.h"
#include "support/FileSizeLimit.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "support/WatchDialogsFixture.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit5.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/WatchList.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// The class has no state of its own: program_ and start_ come from WatchDialogsFixture, and each
// test calls Start itself, because the watches it begins with differ. Rows passed to Cell and
// SelectPendingRow count from 1.
class TestAddDialog : public WatchDialogsFixture
{
    Q_OBJECT

private slots:
    void addFillsRowOneThenAppends();
    void removingARowKeepsTheOthersDescriptions();
    void removingTheOnlyRowEmptiesTheList();
    void descriptionBoxFollowsTheSelectedRow();
    void cancelKeepsThePendingRows();

    // The Edit dialog as well as this one.
    void currentDirectoryIsPutBack_data();
    void currentDirectoryIsPutBack();

    void failedSaveAfterAddEmptiesThePendingList();
};

// Follows three folders from the browser into the pending grid and on to the watch list. Checks
// inside the script see the open dialog; those after Add see what Ok left behind.
void TestAddDialog::addFillsRowOneThenAppends()
{
    program_->Start({});
    // Waits until the timer stands at its full interval, so that the 10 checked near the end can
    // only come from the add.
    QTRY_VERIFY(Form1->Timer1->Interval() == 60000u);
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));

    Add([&] {
        FolderList* list = frmAddFiles->DirectoryListBox1;
        QCOMPARE(list->OpenPath(), start_);
        OpenEntry(list, "A");
        Click(frmAddFiles->Button3);
        // Still one row: an empty pending list already shows a blank row, and the first folder
        // fills it. From the second on, rows are appended.
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        QCOMPARE(Cell(1, 1), QString::fromUtf8(DefaultDescription(program_->Path("A"), true)));
        // Browsing into A left B out of reach. Opening the entry named like the last part of the
        // fixture's path goes back up, and B can be opened from there.
        OpenEntry(list, program_->cwd.path().section('/', -1));
        OpenEntry(list, "B");
        Click(frmAddFiles->Button3);
        // The second click adds B again: duplicates are kept, which gives rows 2 and 3 the same
        // path.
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
    // One write for three new watches: the settings are saved once per Ok, not once per row.
    QCOMPARE(writes.count(), 1);
    // Added while idle: counted almost at once.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    QTRY_COMPARE(watches.Row(3).SizeText, QByteArray("10"));
    // The pending list is empty again.
    QCOMPARE(frmAddFiles->PendingRowCount(), 0);
    // A row count of 1 fits both an empty list and a list of one folder, so PendingRowCount has to
    // tell them apart.
    QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
}

// Removing a row must move path and description together. C starts in row 3 with a typed
// description; after B goes from row 2, row 2 must hold both of C's values.
void TestAddDialog::removingARowKeepsTheOthersDescriptions()
{
    program_->Start({});
    Add([&] {
        FolderList* list = frmAddFiles->DirectoryListBox1;
        const QString top = program_->cwd.path().section('/', -1);
        for (const char* name : {"A", "B", "C"}) {
            OpenEntry(list, name);
            Click(frmAddFiles->Button3);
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
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 2);
        QCOMPARE(Cell(2, 0), QString::fromUtf8(program_->Path("C")));
        QCOMPARE(Cell(2, 1), QStringLiteral("third"));
        // After a removal the box is cleared and disabled, although the grid still has a current
        // row: the next click on Button4 removes C without selecting it first.
        QVERIFY(!frmAddFiles->edtBeskrivelse->isEnabled());
        QVERIFY(frmAddFiles->edtBeskrivelse->text().isEmpty());
        // The last row removed: the selection goes to the row above, whose
        // description stays.
        Click(frmAddFiles->Button4);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        // currentRow counts from 0, so 0 is the row that Cell calls 1.
        QCOMPARE(frmAddFiles->StringGrid1->currentRow(), 0);
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        Click(frmAddFiles->Button2);
    });
    QCOMPARE(Form1->Watches().WatchCount(), 0);
}

void TestAddDialog::removingTheOnlyRowEmptiesTheList()
{
    program_->Start({});
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    Add([&] {
        OpenEntry(frmAddFiles->DirectoryListBox1, "A");
        Click(frmAddFiles->Button3);
        SelectPendingRow(1);
        Click(frmAddFiles->Button4);
        QCOMPARE(frmAddFiles->StringGrid1->rowCount(), 1);
        // The grid keeps its one row, now blank, which is why the text and PendingRowCount are
        // checked as well as the row count.
        QCOMPARE(Cell(1, 0), QString());
        QCOMPARE(frmAddFiles->PendingRowCount(), 0);
        // Ok on an empty list is Cancel.
        Click(frmAddFiles->Button1);
    });
    // Tag tells how the dialog ended. It stays 0 here although Ok was clicked, and neither a watch
    // nor a write follows.
    QCOMPARE(frmAddFiles->Tag, 0);
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    QCOMPARE(writes.count(), 0);
}

void TestAddDialog::descriptionBoxFollowsTheSelectedRow()
{
    program_->Start({});
    Add([&] {
        QLineEdit* box = frmAddFiles->edtBeskrivelse;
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
        // A single Backspace empties the whole description because Tab selected all of it; the
        // cell follows the box at once.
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

void TestAddDialog::cancelKeepsThePendingRows()
{
    program_->Start({});
    Add([&] {
        OpenEntry(frmAddFiles->DirectoryListBox1, "A");
        Click(frmAddFiles->Button3);
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    // The second opening shows the row left by the first: Esc closes the dialog without clearing
    // the list, and Ok then adds that one folder.
    Add([&] {
        QCOMPARE(Cell(1, 0), QString::fromUtf8(program_->Path("A")));
        Click(frmAddFiles->Button1);
    });
    QCOMPARE(Form1->Watches().WatchCount(), 1);
}

void TestAddDialog::currentDirectoryIsPutBack_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("close");

    // Two dialogs times four ways to close make eight rows, named like "Edit, Esc".
    for (bool edit : {false, true}) {
        const char* dialog = edit ? "Edit, " : "Add, ";
        QTest::newRow(QByteArray(dialog).append("Ok").constData()) << edit << "ok";
        QTest::newRow(QByteArray(dialog).append("Cancel").constData()) << edit << "cancel";
        QTest::newRow(QByteArray(dialog).append("Esc").constData()) << edit << "esc";
        QTest::newRow(QByteArray(dialog).append("close box").constData()) << edit << "close box";
    }
}

void TestAddDialog::currentDirectoryIsPutBack()
{
    QFETCH(bool, edit);
    QFETCH(QString, close);

    // One watch is needed for the Edit rows, since the edit command opens no dialog on an empty
    // list.
    program_->Start({"A"});
    // The cast gives both branches the common type QDialog*; without it the two dialog classes
    // would not fit one conditional expression.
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

void TestAddDialog::failedSaveAfterAddEmptiesThePendingList()
{
    program_->Start({});
    // Taken before the limit applies, to show later that a failed save leaves the old file byte
    // for byte.
    const QByteArray before = program_->SettingsFile();
    {
        // The answerer has to exist before the save fails, since the error box opens inside Add.
        // The block ends the limit before the second half of the test, where a write must be able
        // to succeed to be noticed.
        BoxAnswerer box;
        FileSizeLimit limit(1);
        Add([&] {
            OpenEntry(frmAddFiles->DirectoryListBox1, "A");
            Click(frmAddFiles->Button3);
            Click(frmAddFiles->Button1);
        });
        QVERIFY(box.seen);
    }
    QCOMPARE(program_->SettingsFile(), before);
    // The watch is added in memory even though saving it failed.
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(frmAddFiles->PendingRowCount(), 0);

    // The next Ok adds nothing again: the list is empty, so it is Cancel.
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    Add([&] { Click(frmAddFiles->Button1); });
    QCOMPARE(frmAddFiles->Tag, 0);
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(writes.count(), 0);
}

BYTETALLY_TEST_MAIN(TestAddDialog)
#include "tst_AddDialog.moc"
