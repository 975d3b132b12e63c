// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "support/WatchDialogsFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// Asks for Remove and Edit while a pass is running and checks that they wait for its end. A
// waiting request is a row number in State.PendingRemoveRow or State.PendingEditRow, with -1 for
// none, and its button stays disabled meanwhile. DuringFirstWalk places the requests inside the
// first walk, and the tests then wait for the outcome. A removal is settled before an edit, and
// the timer comes back on after both.
class TestPendingRemoveAndEdit : public WatchDialogsFixture
{
    Q_OBJECT

private slots:
    void removeDuringAPassWaitsForItsEnd();
    void repeatedRequestTakesTheNewerRow();
    void removalComesBeforeTheWaitingEdit();
    void waitingEditWithNoWatchLeftDoesNothing();
    void withoutWatchesRemoveAndEditDoNothing();
};

void TestPendingRemoveAndEdit::removeDuringAPassWaitsForItsEnd()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        // Model rows count from 0, while State and Row() count from 1: index(1, 0) is row 2, the
        // watch on "A", hence the 2 expected in PendingRemoveRow.
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        PressKey(Qt::Key_Delete);
        // Waiting: nothing removed yet, the button disabled.
        QCOMPARE(Form1->Watches().WatchCount(), 3);
        QVERIFY(!Form1->cmdRemove->isEnabled());
        QCOMPARE(State.PendingRemoveRow, 2);
    });
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    // The sweep stopped without starting over: every watch kept its text.
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---"}));
    // "B" has moved up from row 3, so it was "A" that went.
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("B"));
    QCOMPARE(Form1->Watches().Row(2).SizeText, QByteArray("---"));
    QVERIFY(Form1->cmdRemove->isEnabled());
    QCOMPARE(State.PendingRemoveRow, -1);
    // The next count comes a full interval later.
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

void TestPendingRemoveAndEdit::repeatedRequestTakesTheNewerRow()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        // The first request names row 2 ("A") and the second row 3 ("B"). Only one row number is
        // kept, so the second replaces the first, even though it comes from a different menu's
        // action.
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        Form1->Removewatch1->trigger();
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(2, 0));
        Form1->Remove1->trigger();
    });
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    // "big" and "A" are left, so only row 3 went. Had the first request won, row 2 would be "B";
    // had both been carried out, a single watch would remain.
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("big"));
    QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("A"));
}

void TestPendingRemoveAndEdit::removalComesBeforeTheWaitingEdit()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big", "A", "B"});
    program_->DuringFirstWalk([] {
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
        Form1->Watch1->trigger();
        QVERIFY(!Form1->cmdEdit->isEnabled());
        // Asked for after the edit, yet carried out before it.
        Form1->Removewatch1->trigger();
    });
    QString edited;
    bool timerOffDuringEdit = false;
    // The second function limits the driver to the edit dialog, so the handler never reads from or
    // clicks in another modal window.
    ModalDriver driver(
        [&](QWidget*) {
            edited = frmEditWatch->edtBeskrivelse->text();
            // Has to be read while the dialog is open, because the timer is on again soon after it
            // closes.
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
    // The driver's handler runs inside the dialog, so the timer may still be off when the checks
    // above pass; hence the wait.
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
    QVERIFY(Form1->cmdEdit->isEnabled());
    QCOMPARE(State.PendingEditRow, -1);
}

void TestPendingRemoveAndEdit::waitingEditWithNoWatchLeftDoesNothing()
{
    program_->Folder("big", 30, 1);
    program_->Start({"big"});
    // Both requests name the only watch. The removal comes first and empties the list, which
    // leaves the edit no row to open.
    program_->DuringFirstWalk([] {
        Form1->Watch1->trigger();
        Form1->Removewatch1->trigger();
    });
    bool dialogOpened = false;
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
    // The edit found nothing to do, but its button must still be enabled again, or Edit would stay
    // disabled for watches added later.
    QVERIFY(Form1->cmdEdit->isEnabled());
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

void TestPendingRemoveAndEdit::withoutWatchesRemoveAndEditDoNothing()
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
    // With no watch to act on, the clicks must leave no trace: the buttons stay enabled and no row
    // is left waiting for a later pass.
    QVERIFY(Form1->cmdRemove->isEnabled());
    QVERIFY(Form1->cmdEdit->isEnabled());
    QCOMPARE(State.PendingRemoveRow, -1);
    QCOMPARE(State.PendingEditRow, -1);
}

BYTETALLY_TEST_MAIN(TestPendingRemoveAndEdit)
#include "tst_PendingRemoveAndEdit.moc"
