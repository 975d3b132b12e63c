// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/WallClock.h"
#include "support/FakeWindow.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "watchlist/DefaultDescription.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QtTest>

namespace {

// Counts of one watch: each a total and the minutes after the first that
// the count ends.
using Counts = QList<std::pair<qint64, int>>;

} // namespace

// Drives the watch list's model directly and through a fake window, and compares its rows, its
// change marks and its tooltips with the values expected. Two numberings meet here: calls such as
// Row, setCount and RemoveWatchRow number the watches from 1, while model indexes start at 0, so
// watch 2 is index(1, column). Marks depend on the time as well as on the counts, which is why one
// test moves the wall clock.
class TestWatchList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so nothing put
    // into the global State by one case reaches the next.
    void init() { State = ProgramState{}; }

    void defaultDescription_data();
    void defaultDescription();

    void addFillsTheBlankRowThenAppends();
    void remove_data();
    void remove();
    void removeKeepsTheSelectedRowNumber();
    void countsStayWithTheirRow();
    void otherPatternsLeaveNoMark();
    void markHeldUntilTheNextChangeOrAnHour_data();
    void markHeldUntilTheNextChangeOrAnHour();
};

// A description is the last part of the path, then " on ", then the drive, network share or mount
// point it lies on. upperDrive changes the case of the drive or share, not of the folder's name.
void TestWatchList::defaultDescription_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("upperDrive");
    QTest::addColumn<QByteArray>("description");

    QTest::newRow("folder with a dot")
        << QByteArray("C:\\Data\\My.Folder") << true << QByteArray("My.Folder on C:");
    QTest::newRow("folder with a dot, drive as given")
        << QByteArray("C:\\Data\\My.Folder") << false << QByteArray("My.Folder on C:");
    // Nothing follows the last backslash, so the name is empty and the text starts with the space
    // before "on".
    QTest::newRow("drive root") << QByteArray("C:\\") << true << QByteArray(" on C:");
    QTest::newRow("lower-case drive upper-cased")
        << QByteArray("d:\\work") << true << QByteArray("work on D:");
    QTest::newRow("lower-case drive kept")
        << QByteArray("d:\\work") << false << QByteArray("work on d:");
    // Without a backslash the name starts right after the colon.
    QTest::newRow("drive-relative") << QByteArray("D:file") << false << QByteArray("file on D:");
    QTest::newRow("network path") << QByteArray("\\\\server\\share\\dir") << false
                                  << QByteArray("dir on \\\\server\\share");
    // Server and share are both upper-cased, while "dir" keeps its case.
    QTest::newRow("network path upper-cased")
        << QByteArray("\\\\Server\\Share\\dir") << true << QByteArray("dir on \\\\SERVER\\SHARE");
    // The share is the last part of the path as well as the place, so it shows up twice.
    QTest::newRow("network share itself")
        << QByteArray("\\\\server\\share") << false << QByteArray("share on \\\\server\\share");
    // With no drive to name, the text ends after "on " with its trailing space.
    QTest::newRow("no drive") << QByteArray("relative\\x") << true << QByteArray("x on ");
    QTest::newRow("root") << QByteArray("/") << true << QByteArray(" on /");
    // /proc has to be a mount point on the machine that runs this; otherwise another mount would
    // be named.
    QTest::newRow("a mount point") << QByteArray("/proc") << true << QByteArray("proc on /proc");
    QTest::newRow("inside a mount, trailing slash")
        << QByteArray("/proc/sys/") << false << QByteArray(" on /proc");
    // A folder that does not exist gets no mount point, not even "/", although the root lies above
    // it.
    QTest::newRow("missing folder")
        << QByteArray("/no/such/folder") << true << QByteArray("folder on ");
    // In a path that starts with a slash the colon belongs to the name and does not mark a drive.
    QTest::newRow("colon in a Linux name")
        << QByteArray("/no/such/a:b") << false << QByteArray("a:b on ");
    // The byte e9 on its own is not valid UTF-8. It has to come through unchanged, which a detour
    // through QString would not guarantee.
    QTest::newRow("name that is not UTF-8")
        << QByteArray("/no/such/caf\xe9") << true << QByteArray("caf\xe9 on ");
}

void TestWatchList::defaultDescription()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, upperDrive);
    QFETCH(QByteArray, description);
    QCOMPARE(DefaultDescription(path, upperDrive), description);
}

// A list without watches still shows one blank row, and RowCount is one more than the rows shown:
// 2 for no watch, 2 for one, 5 for four. The first watch therefore replaces the blank row and
// later ones are appended.
void TestWatchList::addFillsTheBlankRowThenAppends()
{
    TempCwd cwd;
    FakeWindow window;
    // The tester follows the model's signals while rows are added, so a wrong or missing begin or
    // end of an insertion fails the test too.
    QAbstractItemModelTester tester(&window.watches);
    QCOMPARE(window.watches.RowCount(), 2);
    QCOMPARE(window.watches.Row(1), Watch{});

    window.watches.AddWatchRow(cwd.encodedPath(), "here", "x");
    QCOMPARE(window.watches.WatchCount(), 1);
    QCOMPARE(window.watches.RowCount(), 2);
    QCOMPARE(window.watches.Row(1), (Watch{.Description = "here",
                                           .SizeText = "---",
                                           .FolderPath = cwd.encodedPath(),
                                           .Extra = "x"}));

    // The size text of a new row depends on whether its folder exists. An empty path counts as not
    // found, and a folder that is already in the list may be added again.
    window.watches.AddWatchRow("/no/such/folder", "gone", "");
    window.watches.AddWatchRow("", "empty", "");
    window.watches.AddWatchRow(cwd.encodedPath(), "here again", "");
    QCOMPARE(window.watches.WatchCount(), 4);
    QCOMPARE(window.watches.RowCount(), 5);
    QCOMPARE(window.watches.Row(2).SizeText, QByteArray("Not found!"));
    QCOMPARE(window.watches.Row(3).SizeText, QByteArray("Not found!"));
    QCOMPARE(window.watches.Row(4).SizeText, QByteArray("---"));
    // Adding rows to the model must not save the list by itself.
    QCOMPARE(window.saves, 0);
}

void TestWatchList::remove_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");

    QTest::newRow("only watch") << 1 << 1;
    QTest::newRow("first of three") << 3 << 1;
    QTest::newRow("middle of three") << 3 << 2;
    QTest::newRow("last of three") << 3 << 3;
}

// Gives each watch texts of its own, removes one and compares all that remain field by field, so a
// text left behind in the wrong row is noticed.
void TestWatchList::remove()
{
    QFETCH(int, count);
    QFETCH(int, row);

    FakeWindow window;
    QAbstractItemModelTester tester(&window.watches);
    QList<Watch> expected;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        window.watches.AddWatchRow("/no/" + n, "watch " + n, "extra " + n);
        // These folders do not exist, so without this the rows would share one size text and a
        // mix-up between them would not show.
        window.watches.setSizeText(i, "size " + n);
        expected.append(Watch{.Description = "watch " + n,
                              .SizeText = "size " + n,
                              .FolderPath = "/no/" + n,
                              .Extra = "extra " + n});
    }
    // The list of expected rows counts from 0, the watches from 1.
    expected.removeAt(row - 1);

    window.watches.RemoveWatchRow(row);

    QCOMPARE(window.watches.WatchCount(), count - 1);
    // Three watches less one leave two, so RowCount is 3; one less one leaves none, but the blank
    // row keeps RowCount at 2.
    QCOMPARE(window.watches.RowCount(), qMax(2, count));
    for (int i = 1; i < count; ++i)
        QCOMPARE(window.watches.Row(i), expected[i - 1]);
    // With a single watch the loop above compares nothing, so the blank row that takes its place
    // is checked here.
    if (count == 1)
        QCOMPARE(window.watches.Row(1), Watch{});
    // Saving is the command's work, not the model's.
    QCOMPARE(window.saves, 0);
}

// The selection stays at its place in the list: after "/b" in row 2 is removed, the current index
// is still model row 1, which now shows "/c".
void TestWatchList::removeKeepsTheSelectedRowNumber()
{
    FakeWindow window;
    for (const char* path : {"/a", "/b", "/c"})
        window.watches.AddWatchRow(path, path, "");
    QItemSelectionModel selection(&window.watches);
    selection.setCurrentIndex(window.watches.index(1, 0), QItemSelectionModel::SelectCurrent);

    window.watches.RemoveWatchRow(2);

    QCOMPARE(selection.currentIndex().row(), 1);
    QCOMPARE(window.watches.Row(2).FolderPath, QByteArray("/c"));
}

// Patterns changed by the user change the total, not the folder: no mark,
// and the next change is measured from the first count with them.
void TestWatchList::otherPatternsLeaveNoMark()
{
    WatchList watches;
    watches.AddWatchRow("/a", "", "");
    // Puts a count into the single watch and returns the change then shown: 1 for grown, -1 for
    // shrunk, 0 for no mark.
    const auto counted = [&](qint64 total, const std::vector<std::string>& patterns) {
        WatchCount count;
        count.Total = total;
        count.Exclusions = ExclusionRules(patterns);
        watches.setCount(1, count);
        return watches.index(0, WatchList::SizeColumn).data(WatchList::ChangeRole).toInt();
    };
    QCOMPARE(counted(1000, {}), 0);
    // The total falls from 1000 to 100, but the patterns differ from those of the count before, so
    // this is no shrinking.
    QCOMPARE(counted(100, {"*.iso"}), 0);
    QVERIFY(!watches.HeldMark(1));
    // Same patterns as the last count, so 150 is measured against 100, which gives a change of 50,
    // and not against the 1000 counted without patterns.
    QCOMPARE(counted(150, {"*.iso"}), 1);
    QCOMPARE(watches.HeldMark(1)->Change, 50);
    // New patterns take away a mark already held, even though the total stays at 150.
    QCOMPARE(counted(150, {"*.iso", "cache/"}), 0);
    QVERIFY(!watches.HeldMark(1));
}

// Counts, marks and the partial flag belong to the watch and not to its row number: they move with
// the watch, and go when its folder changes or the count is forgotten.
void TestWatchList::countsStayWithTheirRow()
{
    WatchList watches;
    for (const char* path : {"/a", "/b", "/c"})
        watches.AddWatchRow(path, "", "");
    // Unreadable folders make a count partial, which PartialRole reports.
    const auto counted = [&](int row, qint64 total, quint32 unreadable = 0) {
        WatchCount count;
        count.Total = total;
        count.UnreadableFolders = unreadable;
        watches.setCount(row, count);
    };
    // Takes a watch number from 1, as setCount does, and turns it into a model row from 0.
    const auto change = [&](int row) {
        return watches.index(row - 1, WatchList::SizeColumn).data(WatchList::ChangeRole).toInt();
    };
    const auto partial = [&](int row) {
        return watches.index(row - 1, WatchList::SizeColumn).data(WatchList::PartialRole).toBool();
    };
    // Row 1 is counted once and has nothing to compare with, row 2 grows from 10 to 20, and row 3
    // shrinks from 30 to 20 with two unreadable folders.
    counted(1, 10);
    counted(2, 10);
    counted(2, 20);
    counted(3, 30, 2);
    counted(3, 20, 2);
    QCOMPARE(change(1), 0);
    QCOMPARE(change(2), 1);
    QCOMPARE(change(3), -1);
    QVERIFY(!partial(2));
    QVERIFY(partial(3));

    // The rows below a removed one move up with what they found.
    watches.RemoveWatchRow(1);
    QCOMPARE(change(1), 1);
    QCOMPARE(change(2), -1);
    QVERIFY(partial(2));
    // "/c" moved from row 3 to row 2 and kept its last total of 20.
    QCOMPARE(watches.LastCount(2)->Total, qint64(20));

    // Another folder in a row: nothing of the old one's counts is kept.
    watches.setFolderPath(2, "/c");
    // Setting the path a row already has is no change of folder, so the mark stays.
    QCOMPARE(change(2), -1);
    watches.setFolderPath(2, "/elsewhere");
    QCOMPARE(change(2), 0);
    QVERIFY(!partial(2));
    QVERIFY(!watches.LastCount(2));
    // The first count of the new folder must not be compared with the 20 bytes of the old one.
    counted(2, 5);
    QCOMPARE(change(2), 0);

    watches.ForgetCount(1);
    QCOMPARE(change(1), 0);
    QVERIFY(watches.index(0, WatchList::SizeColumn).data(Qt::ToolTipRole).isNull());
    // The description's tooltip is the path, as before.
    QCOMPARE(watches.index(0, WatchList::DescriptionColumn).data(Qt::ToolTipRole).toString(),
             QStringLiteral("/b"));

    // A list emptied and filled again starts afresh.
    watches.RemoveWatchRow(2);
    // The higher row went first, so the number of the other one still held.
    watches.RemoveWatchRow(1);
    watches.AddWatchRow("/d", "", "");
    QVERIFY(!watches.LastCount(1));
}

// The first count ends at 14:02, so a count at minute 1 shows as 14:03. Growing from 100 to 2148
// is 2048 bytes, or 2.0 KiB.
void TestWatchList::markHeldUntilTheNextChangeOrAnHour_data()
{
    // The mark shown at `at` minutes after the counts.
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("line");
    QTest::newRow("first count") << Counts{{100, 0}} << 0 << 0 << QString();
    QTest::newRow("grew") << Counts{{100, 0}, {2148, 1}} << 1 << 1 << "Grew 2.0 KiB at 14:03";
    QTest::newRow("unchanged after growing")
        << Counts{{100, 0}, {2148, 1}, {2148, 2}, {2148, 30}} << 30 << 1 << "Grew 2.0 KiB at 14:03";
    // 2148 less 48 is 2100 bytes, about 2.05 KiB, shown as 2.1. The new change replaces the old
    // mark together with its time.
    QTest::newRow("shrank after growing")
        << Counts{{100, 0}, {2148, 1}, {2148, 2}, {48, 3}} << 3 << -1 << "Shrank 2.1 KiB at 14:05";
    // The hour runs from the count that found the change, at minute 1, and not from the unchanged
    // one at minute 2. Minute 60 is therefore 59 minutes in, and minute 61 is the end of the hour.
    QTest::newRow("a minute short of the hour")
        << Counts{{100, 0}, {2148, 1}, {2148, 2}} << 60 << 1 << "Grew 2.0 KiB at 14:03";
    QTest::newRow("an hour after")
        << Counts{{100, 0}, {2148, 1}, {2148, 2}} << 61 << 0 << QString();
    // An unchanged count after the hour does not bring the mark back.
    QTest::newRow("an hour after, then unchanged")
        << Counts{{100, 0}, {2148, 1}, {2148, 70}} << 70 << 0 << QString();
    // The change at minute 50 starts an hour of its own, so at minute 100 the mark is 50 minutes
    // old, although the first would have ended at 61.
    QTest::newRow("a new change renews it")
        << Counts{{100, 0}, {2148, 1}, {2149, 50}} << 100 << 1 << "Grew 1 byte at 14:52";
    QTest::newRow("never changed") << Counts{{100, 0}, {100, 1}, {100, 2}} << 2 << 0 << QString();
}

// Replays the counts at their times, moves the clock to the moment asked for, and then checks the
// mark, its tooltip line and whether the view was told.
void TestWatchList::markHeldUntilTheNextChangeOrAnHour()
{
    QFETCH(Counts, counts);
    QFETCH(int, at);
    QFETCH(int, change);
    QFETCH(QString, line);
    // The moved clock outlives this function, and a failing check returns early, so the guard puts
    // it back on either way out.
    const auto reset = qScopeGuard([] { WallClock::MoveTo({}); });
    const QDateTime first(QDate(2026, 3, 14), QTime(14, 2), Qt::LocalTime);
    WatchList watches;
    watches.AddWatchRow("/a", "", "");
    const QModelIndex cell = watches.index(0, WatchList::SizeColumn);
    for (const auto& [total, minutes] : counts) {
        WallClock::MoveTo(first.addSecs(60 * minutes));
        WatchCount count;
        count.Total = total;
        count.Finished = WallClock::Now();
        watches.setCount(1, count);
    }
    // Read while the clock still stands at the last count, to know whether a mark was there to run
    // out.
    const bool heldBefore = watches.HeldMark(1).has_value();
    // Listens only from here on, so the signals sent by the counts themselves are not taken for a
    // mark running out.
    QSignalSpy changed(&watches, &WatchList::dataChanged);
    WallClock::MoveTo(first.addSecs(60 * at));
    QCOMPARE(cell.data(WatchList::ChangeRole).toInt(), change);
    QCOMPARE(watches.HeldMark(1).has_value(), change != 0);
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    if (line.isEmpty())
        QVERIFY2(!tip.contains(QStringLiteral("Grew")) && !tip.contains(QStringLiteral("Shrank")),
                 qPrintable(tip));
    else
        QVERIFY2(tip.split(u'\n').contains(line), qPrintable(tip));
    // A mark that goes as the clock moves on tells the grid, which draws it
    // no more.
    const bool told =
        std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant>& args) {
            return args.value(0).toModelIndex() == cell &&
                   args.value(2).value<QList<int>>().contains(WatchList::ChangeRole);
        });
    // The signal is due exactly when a mark was held at the last count and is gone now. With the
    // last count at minute 70 the mark had already ended by then, so no signal is expected.
    QCOMPARE(told, heldBefore && change == 0);
}

BYTETALLY_TEST_MAIN(TestWatchList)
#include "tst_WatchList.moc"
