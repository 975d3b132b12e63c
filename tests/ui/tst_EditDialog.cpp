// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderList.h"
#include "browser/PathLabel.h"
#include "core/ProgramState.h"
#include "platform/FileSystem.h"
#include "platform/Timer.h"
#include "support/FileSizeLimit.h"
#include "support/ModalDriver.h"
#include "support/NoAccessOverride.h"
#include "support/TestMain.h"
#include "support/WatchDialogsFixture.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <dirent.h>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>

// Drives the edit dialog as a user would and checks what it leaves in the grid's row, the settings
// file and the next counting pass. Most tests start the program on folders, wait for the first
// total, run steps inside Edit() while the dialog is open, then look at the row once it has
// closed. The wait matters: a total still on its way could change the row under the checks. Grid
// indexes count from 0 and Row() from 1, so index(1, 0) selects Row(2).
class TestEditDialog : public WatchDialogsFixture
{
    Q_OBJECT

private slots:
    void editExistingFolder();
    void editMissingFolder();
    void editToAnotherFolder();
    void cancelEditChangesNothing();

    void okWithoutBrowsingKeepsTheStoredPath_data();
    void okWithoutBrowsingKeepsTheStoredPath();
    void untouchedDescriptionKeepsItsBytes_data();
    void untouchedDescriptionKeepsItsBytes();
    void failedSaveAfterEditStillShowsTheNewFolderUncounted();
};

// A new description alone must save once and leave folder and total as they were.
void TestEditDialog::editExistingFolder()
{
    program_->Start({"A", "B"});
    QTRY_COMPARE(Form1->Watches().Row(2).SizeText, QByteArray("10"));
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
    // Made after the first total is shown and just before the edit, so that the count below is the
    // edit's own writes.
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));

    Edit([&] {
        QCOMPARE(frmEditWatch->OpenFolderPath(), program_->Path("B"));
        QCOMPARE(frmEditWatch->lblNote->text(), QString());
        QCOMPARE(frmEditWatch->edtBeskrivelse->text(), QStringLiteral("B"));
        // Typing has to replace the box's text: the row must end as "Bee", not "BBee".
        TypeText("Bee");
        Click(frmEditWatch->Button1);
    });
    const Watch& watch = Form1->Watches().Row(2);
    QCOMPARE(watch.Description, QByteArray("Bee"));
    QCOMPARE(watch.FolderPath, program_->Path("B"));
    QCOMPARE(watch.SizeText, QByteArray("10"));
    QCOMPARE(writes.count(), 1);
    QVERIFY(program_->SettingsFile().contains("\"Bee\""));
}

// When the stored folder is gone, the browser opens at the root and a note names the lost path. OK
// then stores the folder the browser shows, so the row moves to "/" although nothing was picked.
void TestEditDialog::editMissingFolder()
{
    program_->Start({"A", "gone"});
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

// Another folder makes the old total meaningless: the row must drop it at once and get a new one
// from a prompt pass.
void TestEditDialog::editToAnotherFolder()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    // Forgets the texts of the first pass, so that index 0 below is the first text shown after the
    // edit.
    program_->log->texts.clear();
    Edit([&] {
        FolderList* list = frmEditWatch->DirectoryListBox1;
        // The browser opens at A. Opening the entry named after the last part of the fixture's
        // path steps up to the parent, where C can be opened.
        OpenEntry(list, program_->cwd.path().section('/', -1));
        OpenEntry(list, "C");
        Click(frmEditWatch->Button1);
    });
    QCOMPARE(Form1->Watches().Row(1).FolderPath, program_->Path("C"));
    QVERIFY(program_->SettingsFile().contains(program_->Path("C")));
    // "---" at once, then a prompt pass counts the new folder.
    QCOMPARE(program_->log->texts[1].value(0), QByteArray("---"));
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    // Three texts mean the pass has run to its end: "---" came first, and the new total must be
    // the last.
    QTRY_COMPARE(program_->log->texts[1].size(), 3);
    QCOMPARE(program_->log->texts[1].last(), QByteArray("10"));
}

// Cancel must drop what was typed, write nothing and leave no edit pending, so that another edit
// can start.
void TestEditDialog::cancelEditChangesNothing()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    // A copy, not a reference: a reference would follow the row and compare it with itself.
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

// Each row is a spelling that a browser could tidy or resolve into another path, such as "A/../B"
// into "B", or a folder it cannot enter. Qt Test runs the test below once for each row.
void TestEditDialog::okWithoutBrowsingKeepsTheStoredPath_data()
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

// OK without browsing must give back the stored path byte for byte, not the browser's own form of
// it.
void TestEditDialog::okWithoutBrowsingKeepsTheStoredPath()
{
    QFETCH(QString, stored);
    QFETCH(bool, unlistable);

    program_->Folder("A/B");
    program_->Folder("locked/inside");
    QVERIFY(QFile::link(program_->cwd.path() + "/B", program_->cwd.path() + "/link"));
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    const QByteArray path = program_->Path(stored);
    // Set straight in the model once A is counted, so the row keeps the description "A" and the
    // total 10 while it points at another path. The checks at the end rely on both.
    Form1->Watches().setFolderPath(1, path);
    const QByteArray locked = program_->Path("locked");
    QVERIFY(QFile::setPermissions(QFile::decodeName(locked), {}));
    // Gives the permissions back on every way out, a failed check included, since QCOMPARE returns
    // from the function. The folder holds another one, so clearing up the fixture needs to list
    // it.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(QFile::decodeName(locked),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    QByteArray shownPath;
    {
        // The window's thread, which lists the browser's folders, is held
        // to the permission bits even as root.
        NoAccessOverride asAUser;
        QVERIFY(asAUser.ok());
        // Checks the premise first: if the folder could be listed after all, the row would pass
        // without testing anything.
        if (unlistable) {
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
    // A dialog that was not accepted would leave the path alone too, so acceptance is checked
    // before the path.
    QCOMPARE(frmEditWatch->Tag, 1);
    const Watch& watch = Form1->Watches().Row(1);
    QCOMPARE(watch.FolderPath, path);
    // The line break before the path and the quote after it pin the whole field: a stored "B/"
    // must not come back as "B".
    QVERIFY(program_->SettingsFile().contains("\r\n\"" + path + "\",\"A\","));
    // The folder did not change: its total stands.
    QCOMPARE(watch.SizeText, QByteArray("10"));
    // The browser names the folder it was given, even one it cannot list.
    if (unlistable)
        QCOMPARE(shownPath, path);
}

// An empty "typed" leaves the box alone and expects the same bytes back; otherwise the typed text
// is expected as UTF-8.
void TestEditDialog::untouchedDescriptionKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("typed"); // empty: the box is left alone
    QTest::addColumn<QByteArray>("stored");

    // The literal is split because a hex escape takes every hex digit that follows: "\xfcber"
    // would read b and e as part of the number.
    const QByteArray latin1 = "Caf\xe9 \xfc"
                              "ber";
    QTest::newRow("not UTF-8, untouched") << latin1 << "" << latin1;
    // 0xC3 opens a two-byte UTF-8 sequence, and here its second byte is missing.
    QTest::newRow("not UTF-8, half a sequence") << QByteArray("x\xc3") << "" << QByteArray("x\xc3");
    QTest::newRow("UTF-8, untouched")
        << QByteArray("Caf\xc3\xa9") << "" << QByteArray("Caf\xc3\xa9");
    QTest::newRow("not UTF-8, retyped")
        << latin1 << QString::fromUtf8("Caf\xc3\xa9") << QByteArray("Caf\xc3\xa9");
}

// Bytes that are not UTF-8 do not survive a trip through the box's QString, so an untouched box
// must leave the stored bytes as they were, in the row and in the file.
void TestEditDialog::untouchedDescriptionKeepsItsBytes()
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

void TestEditDialog::failedSaveAfterEditStillShowsTheNewFolderUncounted()
{
    program_->Start({"A"});
    QTRY_COMPARE(Form1->Watches().Row(1).SizeText, QByteArray("10"));
    const QByteArray before = program_->SettingsFile();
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
    QCOMPARE(box.text, QStringLiteral("Bytetall.ini: File too large."));
    QCOMPARE(program_->SettingsFile(), before);
    // The row holds the new folder, and says its total is not known yet.
    QCOMPARE(Form1->Watches().Row(1).FolderPath, program_->Path("C"));
    QCOMPARE(Form1->Watches().Row(1).SizeText, QByteArray("---"));
}

BYTETALLY_TEST_MAIN(TestEditDialog)
#include "tst_EditDialog.moc"
