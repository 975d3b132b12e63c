// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Rows = QList<Watch>;

// Copies the watches, rows 1 to WatchCount, so that a later change to the list does not touch the
// snapshot. The blank row of an empty list is left out, which makes the result empty.
Rows RowsOf(const WatchList& watches)
{
    Rows rows;
    for (int row = 1; row <= watches.WatchCount(); ++row)
        rows.append(watches.Row(row));
    return rows;
}

} // namespace

// Checks that undoing the removals and edits of watches gives back the earlier rows, newest step
// first. Each test works on a WatchList and a WatchListUndo that are handed to each other call by
// call: a removal goes through the undo object, while an edit is made on the list first and
// reported afterwards with the row as it was. Row numbers start at 1, and Undo returns the row it
// restored.
class TestWatchListUndo : public QObject
{
    Q_OBJECT

private slots:
    // Makes a new list and undo history before each test and each data row.
    void init();

    void eachUndoGivesBackTheListBeforeItsStep_data();
    void eachUndoGivesBackTheListBeforeItsStep();
    void removedWatchGoesToTheEndOfAShorterList();
    void addedWatchesStayWhenRemovalsAreTakenBack();
    void onlyTheNewestStepsAreKept();
    void stepsNameTheWatchAsTheUserSeesIt_data();
    void stepsNameTheWatchAsTheUserSeesIt();
    void editThatChangedNothingIsNoStep();
    void takenBackFolderIsNotCountedYet_data();
    void takenBackFolderIsNotCountedYet();

private:
    // Four watches, A to D, each folder there, each with an extra text of its own.
    void FillFourWatches();
    // Edits row `row` as the Edit watch dialog does, and keeps the step.
    void Edit(int row, const QByteArray& path, const QByteArray& description);

    std::unique_ptr<TempCwd> cwd_;
    std::unique_ptr<WatchList> watches_;
    std::unique_ptr<WatchListUndo> undo_;
    // Declared last and so destroyed first, while the model it observes still exists.
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

void TestWatchListUndo::init()
{
    State = ProgramState{};
    // Taken down in the reverse order of their making, so the tester lets go of the old model
    // before that is deleted.
    tester_.reset();
    undo_.reset();
    watches_.reset();
    cwd_ = std::make_unique<TempCwd>();
    watches_ = std::make_unique<WatchList>();
    undo_ = std::make_unique<WatchListUndo>();
    tester_ = std::make_unique<QAbstractItemModelTester>(
        watches_.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

// The folder is made before its watch is added, because AddWatchRow looks for it when it picks the
// size text. The four rows differ in path, description and extra text.
void TestWatchListUndo::FillFourWatches()
{
    for (const char* name : {"A", "B", "C", "D"}) {
        QVERIFY(QDir(cwd_->path()).mkdir(QString::fromLatin1(name)));
        watches_->AddWatchRow(cwd_->encodedPath() + '/' + name, QByteArray(name) + " on /",
                              QByteArray("extra ") + name);
    }
}

void TestWatchListUndo::Edit(int row, const QByteArray& path, const QByteArray& description)
{
    // A copy from before the edit. Edited compares with it and needs it to put the row back.
    const Watch before = watches_->Row(row);
    watches_->setDescription(row, description);
    watches_->setFolderPath(row, path);
    // A size belongs to a folder, so only a new path makes it uncounted. A new description leaves
    // the size text as it is.
    if (path != before.FolderPath)
        watches_->setSizeText(row, ProgramState::NotCountedText);
    undo_->Edited(*watches_, row, before);
}

// restoredRows lists the rows in the order of the undos, so its first number belongs to the last
// step.
void TestWatchListUndo::eachUndoGivesBackTheListBeforeItsStep_data()
{
    // Steps: "r2" removes row 2, "e3" edits row 3 (a new description, and
    // every other edit a new folder).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("restoredRows");

    QTest::newRow("remove the first") << QStringList{"r1"} << QList<int>{1};
    QTest::newRow("remove the last") << QStringList{"r4"} << QList<int>{4};
    // A, B, C and D each leave from row 1, and so D, C, B and A each come back at row 1.
    QTest::newRow("remove every watch")
        << QStringList{"r1", "r1", "r1", "r1"} << QList<int>{1, 1, 1, 1};
    QTest::newRow("remove from the end up") << QStringList{"r4", "r3", "r2"} << QList<int>{2, 3, 4};
    QTest::newRow("edit") << QStringList{"e2"} << QList<int>{2};
    QTest::newRow("edit the same watch twice") << QStringList{"e2", "e2"} << QList<int>{2, 2};
    // The removal is undone first, which moves the edited watch from row 2 back to row 3, where
    // its own undo expects it.
    QTest::newRow("edit, then remove a row above it")
        << QStringList{"e3", "r1"} << QList<int>{1, 3};
    // B is removed, C moves up to row 2 and is edited there, then D leaves row 3. Undone in turn:
    // D at 3, C at 2, B at 2.
    QTest::newRow("remove, then edit the watch that moved into its row")
        << QStringList{"r2", "e2", "r3"} << QList<int>{3, 2, 2};
}

void TestWatchListUndo::eachUndoGivesBackTheListBeforeItsStep()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, restoredRows);
    FillFourWatches();
    QDir(cwd_->path()).mkdir(QStringLiteral("other"));

    QList<Rows> before;
    // Odd edits move the watch to the folder "other", even ones keep its path, so both kinds of
    // edit are undone.
    int edits = 0;
    for (const QString& step : steps) {
        // Taken before the step, so before[i] is the list that undoing step i has to give back.
        before.append(RowsOf(*watches_));
        // The digits after the letter are the row: "r2" gives 2.
        const int row = step.mid(1).toInt();
        if (step.startsWith(u'r')) {
            undo_->RemoveWatchRow(*watches_, row);
        } else {
            ++edits;
            const QByteArray path =
                edits % 2 ? cwd_->encodedPath() + "/other" : watches_->Row(row).FolderPath;
            Edit(row, path, "edited " + QByteArray::number(edits));
        }
    }
    QCOMPARE(undo_->StepCount(), steps.size());

    QSignalSpy restored(undo_.get(), &WatchListUndo::restored);
    // Runs from the last step to the first. With three steps, i = 2 reads restoredRows[0].
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
        const int row = undo_->Undo(*watches_);
        QCOMPARE(row, restoredRows[int(steps.size()) - 1 - i]);
        // Taking the signal off the spy lets the check at the end show that each undo sent exactly
        // one, and the undo with no steps left sent none.
        QCOMPARE(restored.takeFirst().at(0).toInt(), row);
        // Every text as it was; a folder given back is not counted yet, as
        // each of these was not.
        QCOMPARE(RowsOf(*watches_), before[i]);
    }
    QVERIFY(!undo_->CanUndo());
    // Rows start at 1, so 0 means that nothing was undone.
    QCOMPARE(undo_->Undo(*watches_), 0);
    QCOMPARE(restored.size(), 0);
}

// D left from row 4, but C alone is left when it comes back. Row 4 no longer exists, so it goes to
// row 2, right after the last watch.
void TestWatchListUndo::removedWatchGoesToTheEndOfAShorterList()
{
    FillFourWatches();
    const Watch d = watches_->Row(4);
    undo_->RemoveWatchRow(*watches_, 4);
    // Rows that go without a step of their own cannot be put back.
    watches_->RemoveWatchRow(1);
    watches_->RemoveWatchRow(1);
    QCOMPARE(undo_->Undo(*watches_), 2);
    QCOMPARE(watches_->WatchCount(), 2);
    QCOMPARE(watches_->Row(2), d);
}

// After D and B are removed and E is added the list is A, C, E. B returns to row 2 and D to row 4,
// each to its old row, which pushes E to the end.
void TestWatchListUndo::addedWatchesStayWhenRemovalsAreTakenBack()
{
    FillFourWatches();
    const Rows four = RowsOf(*watches_);
    undo_->RemoveWatchRow(*watches_, 4);
    undo_->RemoveWatchRow(*watches_, 2);
    watches_->AddWatchRow("/no/such/E", "E", "");
    const Watch e = watches_->Row(3);
    QCOMPARE(undo_->Undo(*watches_), 2);
    QCOMPARE(undo_->Undo(*watches_), 4);
    QCOMPARE(RowsOf(*watches_), four + Rows{e});
}

void TestWatchListUndo::onlyTheNewestStepsAreKept()
{
    // Two more than the history holds, so the two oldest steps have to drop out.
    const int count = WatchListUndo::Depth + 2;
    for (int i = 1; i <= count; ++i)
        watches_->AddWatchRow("/no/such/" + QByteArray::number(i), QByteArray::number(i), "");
    QSignalSpy changed(undo_.get(), &WatchListUndo::changed);
    for (int i = 1; i <= count; ++i)
        undo_->RemoveWatchRow(*watches_, 1);
    // A removal that pushes out the oldest step still sends one signal, just like the others.
    QCOMPARE(changed.size(), count);
    QCOMPARE(undo_->StepCount(), WatchListUndo::Depth);

    // Each watch was removed from row 1, so each returns there, newest first, and the old order
    // comes about again.
    for (int i = 0; i < WatchListUndo::Depth; ++i)
        QCOMPARE(undo_->Undo(*watches_), 1);
    QVERIFY(!undo_->CanUndo());
    // The two oldest removals, of watches 1 and 2, went with their steps.
    QCOMPARE(watches_->WatchCount(), WatchListUndo::Depth);
    // Watches 1 and 2 are gone for good, so row 1 holds watch 3 and row r holds watch r + 2.
    for (int row = 1; row <= WatchListUndo::Depth; ++row)
        QCOMPARE(watches_->Row(row).Description, QByteArray::number(row + 2));
}

// A step is named by the watch's description, or by its path when the description is empty. For an
// edit the description after the edit counts.
void TestWatchListUndo::stepsNameTheWatchAsTheUserSeesIt_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("removed") << true << QByteArray("photos on /") << QByteArray()
                             << QByteArray("photos on /");
    QTest::newRow("removed, no description")
        << true << QByteArray() << QByteArray() << QByteArray("/no/such/photos");
    QTest::newRow("edited: its new name")
        << false << QByteArray("photos on /") << QByteArray("Pictures") << QByteArray("Pictures");
    QTest::newRow("edited to no description")
        << false << QByteArray("photos on /") << QByteArray() << QByteArray("/no/such/photos");
}

void TestWatchListUndo::stepsNameTheWatchAsTheUserSeesIt()
{
    QFETCH(bool, remove);
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, edited);
    QFETCH(QByteArray, name);
    watches_->AddWatchRow("/no/such/photos", description, "");
    if (remove)
        undo_->RemoveWatchRow(*watches_, 1);
    else
        Edit(1, "/no/such/photos", edited);
    QVERIFY(undo_->CanUndo());
    QCOMPARE(undo_->Next().kind, remove ? WatchListUndo::Kind::Remove : WatchListUndo::Kind::Edit);
    QCOMPARE(undo_->Next().name, name);
}

// The edit writes back the values already there. Edited has to see that the row equals its copy,
// keep no step and send no signal.
void TestWatchListUndo::editThatChangedNothingIsNoStep()
{
    FillFourWatches();
    QSignalSpy changed(undo_.get(), &WatchListUndo::changed);
    Edit(2, watches_->Row(2).FolderPath, watches_->Row(2).Description);
    QVERIFY(!undo_->CanUndo());
    QCOMPARE(changed.size(), 0);
}

void TestWatchListUndo::takenBackFolderIsNotCountedYet_data()
{
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<bool>("folderGone");
    QTest::addColumn<QByteArray>("sizeText");

    // The folder is the same before and after, so the size found since still holds and undoing
    // must not throw it away.
    QTest::newRow("description only: the count stays") << false << false << QByteArray("10");
    QTest::newRow("another folder: not counted")
        << true << false << QByteArray(ProgramState::NotCountedText);
    // Undoing looks at the folder again: a path that no longer exists is shown as not found
    // instead of not counted.
    QTest::newRow("another folder, the old one gone since")
        << true << true << QByteArray(ProgramState::NotFoundText);
}

void TestWatchListUndo::takenBackFolderIsNotCountedYet()
{
    QFETCH(bool, otherFolder);
    QFETCH(bool, folderGone);
    QFETCH(QByteArray, sizeText);
    FillFourWatches();
    QVERIFY(QDir(cwd_->path()).mkdir(QStringLiteral("other")));
    // Copied before the edit, since the row may hold another path afterwards.
    const QByteArray old = watches_->Row(2).FolderPath;
    Edit(2, otherFolder ? cwd_->encodedPath() + "/other" : old, "Bee");
    // Stands for a count that ended after the edit. It belongs to the folder the row has now, so
    // whether it survives the undo depends on whether the folder changed.
    watches_->setSizeText(2, "10");
    if (folderGone)
        QVERIFY(QDir(QString::fromUtf8(old)).removeRecursively());

    QCOMPARE(undo_->Undo(*watches_), 2);
    QCOMPARE(watches_->Row(2).FolderPath, old);
    QCOMPARE(watches_->Row(2).Description, QByteArray("B on /"));
    // The edit did not touch the extra text, and putting the row back must not lose it.
    QCOMPARE(watches_->Row(2).Extra, QByteArray("extra B"));
    QCOMPARE(watches_->Row(2).SizeText, sizeText);
}

BYTETALLY_TEST_MAIN(TestWatchListUndo)
#include "tst_WatchListUndo.moc"
