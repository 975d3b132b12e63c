// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryReader.h"
#include "history/HistoryReduction.h"
#include "history/HistoryStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Rows = QList<HistoryReduction::Row>;

// Reduces `rows` in one pass. The first row's time is the origin that columns are counted from,
// and its total goes in as the third argument; with no rows both are 0, so first() is not called
// on an empty list.
HistoryReduction Reduced(const Rows& rows, qint64 columnSeconds)
{
    HistoryReduction reduction(rows.isEmpty() ? 0 : rows.first().Time, columnSeconds,
                               rows.isEmpty() ? 0 : rows.first().Total);
    for (const HistoryReduction::Row& row : rows)
        reduction.Add(row.Time, row.Total);
    return reduction;
}

// Rows every `apart` seconds from `first`, their totals `totals`.
Rows Spaced(qint64 first, qint64 apart, const QList<qint64>& totals)
{
    Rows rows;
    for (qsizetype i = 0; i < totals.size(); ++i)
        rows.append({first + i * apart, totals[i]});
    return rows;
}

// One finished pass for HistoryStore::Record. The time is whole seconds since the epoch in UTC, so
// it compares exactly with what is read back.
WatchCount Count(const QByteArray& path, qint64 total, qint64 time)
{
    WatchCount count;
    count.FolderPath = path;
    count.Description = "a watch";
    count.Total = total;
    count.Entries = 1;
    count.Finished = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
    return count;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the type. It stands outside the unnamed namespace because
// it specializes a Qt template.
Q_DECLARE_METATYPE(Rows)

class TestHistoryReduction : public QObject
{
    Q_OBJECT

private slots:
    void keepsLowestAndHighestOfEachColumn_data();
    void keepsLowestAndHighestOfEachColumn();
    void addingLaterRowsEqualsOneRead_data();
    void addingLaterRowsEqualsOneRead();
    void readOnTheThreadEqualsADirectRead_data();
    void readOnTheThreadEqualsADirectRead();
};

// Points are expected in time order, whichever of lowest and highest comes first. Among equal
// totals the earliest row stands for them: in "single spike" the nine fives give {0, 5}.
void TestHistoryReduction::keepsLowestAndHighestOfEachColumn_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<qint64>("columnSeconds");
    QTest::addColumn<Rows>("points");

    // Ten rows a second apart in columns of ten seconds: one column.
    QTest::newRow("single spike") << Spaced(0, 1, {5, 5, 5, 5, 900, 5, 5, 5, 5, 5}) << qint64(10)
                                  << Rows{{0, 5}, {4, 900}};
    QTest::newRow("single dip") << Spaced(0, 1, {50, 50, 50, 1, 50, 50}) << qint64(10)
                                << Rows{{0, 50}, {3, 1}};
    // Lowest and highest are the same row here, which must come out once and not as two points.
    QTest::newRow("flat") << Spaced(0, 1, {7, 7, 7, 7}) << qint64(10) << Rows{{0, 7}};
    QTest::newRow("one row a column")
        << Spaced(0, 10, {1, 3, 2}) << qint64(10) << Spaced(0, 10, {1, 3, 2});
    // Columns start at the first row and not at a multiple of their width: 100 to 110 all lie in
    // [100,112). Counted from 0 they would split at 108 and give four points, {100, 10}, {102,
    // 80}, {108, 5} and {110, 40}.
    QTest::newRow("highest before lowest")
        << Spaced(100, 2, {10, 80, 20, 30, 5, 40}) << qint64(12) << Rows{{102, 80}, {108, 5}};
    // Columns of four seconds from 0: [0,4) [4,8) [8,12).
    QTest::newRow("three columns")
        << Spaced(0, 1, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8}) << qint64(4)
        << Rows{{1, 1}, {2, 4}, {5, 9}, {6, 2}, {9, 3}, {11, 8}};
    // Two rows to a column, so both are kept as its lowest and highest and all eight rows come
    // back. The 1000 at 300 shares [240,360) with the 14 at 240.
    QTest::newRow("spike in a later column")
        << Spaced(0, 60, {10, 11, 12, 13, 14, 1000, 16, 17}) << qint64(120)
        << Rows{{0, 10},   {60, 11},    {120, 12}, {180, 13},
                {240, 14}, {300, 1000}, {360, 16}, {420, 17}};
}

void TestHistoryReduction::keepsLowestAndHighestOfEachColumn()
{
    QFETCH(Rows, rows);
    QFETCH(qint64, columnSeconds);
    QFETCH(Rows, points);

    const HistoryReduction reduction = Reduced(rows, columnSeconds);
    QCOMPARE(reduction.Points(), points);
    QCOMPARE(reduction.Rows(), rows.size());
    QCOMPARE(reduction.LastTime(), rows.last().Time);
    // The extremes over all columns are worked out again from the plain rows, so the reduction is
    // not checked against itself. Each data row has at least one row, which first() and last()
    // need.
    qint64 lowest = rows.first().Total;
    qint64 highest = rows.first().Total;
    for (const HistoryReduction::Row& row : rows) {
        lowest = qMin(lowest, row.Total);
        highest = qMax(highest, row.Total);
    }
    QCOMPARE(reduction.Lowest(), lowest);
    QCOMPARE(reduction.Highest(), highest);
}

void TestHistoryReduction::addingLaterRowsEqualsOneRead_data()
{
    QTest::addColumn<int>("split");
    QTest::addColumn<bool>("coarsen");

    // With columns of ten seconds from 1000, row 40 (1040) opens a column, while row 43 (1043)
    // falls inside [1040,1050), so that column's rows come from both parts and its extremes must
    // be merged.
    QTest::newRow("at a column's start") << 40 << false;
    QTest::newRow("inside a column") << 43 << false;
    QTest::newRow("inside a column, coarsened") << 43 << true;
}

void TestHistoryReduction::addingLaterRowsEqualsOneRead()
{
    QFETCH(int, split);
    QFETCH(bool, coarsen);

    QList<qint64> totals;
    // Scattered totals below 1000 with one spike: row 57 gives 451383 % 1000 + 100000 = 100383.
    for (int i = 0; i < 100; ++i)
        totals.append((i * 7919) % 1000 + (i == 57 ? 100000 : 0));
    const Rows rows = Spaced(1000, 1, totals);
    HistoryReduction whole = Reduced(rows, 10);
    HistoryReduction first = Reduced(rows.mid(0, split), 10);
    // Made from `first` and not with Reduced(rows.mid(split), 10), whose origin would be the first
    // later row: for a split at 43 its columns would begin at 1043 and not line up with those of
    // `first`.
    HistoryReduction later = first.Emptied();
    for (const HistoryReduction::Row& row : rows.mid(split))
        later.Add(row.Time, row.Total);
    first.Add(later);
    if (coarsen) {
        // Coarsening doubles the column width, so the merged result must equal one read in columns
        // of 20 seconds.
        first.Coarsen();
        QCOMPARE(first.Points(), Reduced(rows, 20).Points());
    } else {
        QCOMPARE(first.Points(), whole.Points());
    }
    // Compared with the ten-second read even after coarsening: the number of rows and the growth
    // must not depend on the column width.
    QCOMPARE(first.Rows(), whole.Rows());
    QVERIFY(first.Points().contains(HistoryReduction::Row{1057, totals[57]}));
    QCOMPARE(*first.GrowthPerDay(), *whole.GrowthPerDay());
}

void TestHistoryReduction::readOnTheThreadEqualsADirectRead_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("span");

    QTest::newRow("fewer columns than rows, span of rows") << 37 << true;
    QTest::newRow("more columns than rows, span of rows") << 5000 << true;
    QTest::newRow("fewer columns than rows, the last day") << 64 << false;
}

// Fills a store, reads it through HistoryReader and again directly, and expects both to reduce
// alike. Then one more pass is recorded, and a request that carries the earlier answer must bring
// back that pass alone.
void TestHistoryReduction::readOnTheThreadEqualsADirectRead()
{
    QFETCH(int, columns);
    QFETCH(bool, span);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HistoryStore store(dir.filePath(QString::fromLatin1(HistoryStore::FileName)));
    QVERIFY(store.Start());
    const QByteArray folder = "/home/user/watched";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Within the last day, so that no thinning takes rows; a row a minute,
    // every total different, one spike.
    const qint64 first = now - 1200 * 60;
    for (qint64 i = 0; i < 1200; ++i) {
        store.Record(
            {Count(folder, 1'000'000 + (i * 7919) % 50'000 + i * 100 + (i == 777 ? 900'000'000 : 0),
                   first + i * 60)});
        // The writer keeps a bounded queue of passes.
        if (i % 400 == 399)
            store.Flush();
    }
    store.Flush();
    QCOMPARE(store.ErrorText(), QString());

    HistoryReader reader(store);
    QSignalSpy answered(&reader, &HistoryReader::finished);
    HistoryReader::Request request;
    request.Folder = folder;
    request.From = span ? 0 : now - 86400;
    // Half the largest value leaves room for a sum such as To - From + Columns, which would
    // overflow at the full maximum.
    request.To = span ? std::numeric_limits<qint64>::max() / 2 : now;
    request.SpanOfRows = span;
    request.Columns = columns;
    const quint64 ticket = reader.Start(request);
    // The answer comes as a signal, so the event loop has to run while waiting. The ticket from
    // Start tells which request it belongs to.
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 30000);
    QCOMPARE(answered.first().at(0).value<quint64>(), ticket);
    const auto rows = answered.first().at(1).value<std::optional<HistoryReduction>>();
    QVERIFY(rows);

    // The same columns filled from every row read directly.
    const QList<HistorySample> samples = store.Samples(folder, {}, {});
    QCOMPARE(samples.size(), 1200);
    // With SpanOfRows the columns cover the stored rows, from the first to the last, and not the
    // bounds given in the request.
    const qint64 from = span ? samples.first().Time.toSecsSinceEpoch() : request.From;
    const qint64 to = span ? samples.last().Time.toSecsSinceEpoch() : request.To;
    QCOMPARE(rows->Origin(), from);
    // The width is the span divided by the columns, rounded down, plus one. A day in 64 columns
    // gives 86464 / 64 = 1351 seconds; at 1350 a row exactly at `to` would open a 65th column. The
    // 71940 seconds of the rows in 5000 columns give 15.
    QCOMPARE(rows->ColumnSeconds(), qMax<qint64>(1, (to - from + columns) / columns));
    HistoryReduction direct(from, rows->ColumnSeconds(), samples.first().Total);
    for (const HistorySample& sample : samples)
        direct.Add(sample.Time.toSecsSinceEpoch(), sample.Total);
    QCOMPARE(rows->Points(), direct.Points());
    QCOMPARE(rows->Rows(), qint64(samples.size()));
    // The spike must survive the reduction exactly: 1000000 + 3063 + 77700 + 900000000 =
    // 901080763.
    QCOMPARE(rows->Highest(), qint64(1'000'000 + (777 * 7919) % 50'000 + 77'700 + 900'000'000));
    QVERIFY(rows->Columns() <= columns + 1);
    QCOMPARE(*rows->GrowthPerDay(), *direct.GrowthPerDay());

    // A pass's rows only, added to what was read.
    store.Record({Count(folder, 5, now + 60)});
    store.Flush();
    HistoryReader::Request after;
    after.Folder = folder;
    after.After = *rows;
    reader.Start(after);
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 30000);
    const auto added = answered.last().at(1).value<std::optional<HistoryReduction>>();
    QVERIFY(added);
    // The answer holds the new row and not the 1200 of `after.After`; joining the two is left to
    // the caller, by Add as in addingLaterRowsEqualsOneRead.
    QCOMPARE(added->Rows(), qint64(1));
    QCOMPARE(added->Points(), Rows({{now + 60, 5}}));
}

QTEST_GUILESS_MAIN(TestHistoryReduction)
#include "tst_HistoryReduction.moc"
