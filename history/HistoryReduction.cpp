// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryReduction.h"

#include <algorithm>

// Folds a time-ordered run of rows into columns, held in a vector by rising index, that can be
// extended, joined, trimmed or made coarser without the rows themselves. New data only ever meets
// the last column, so adding costs the same however much is held. Each column's trend is measured
// from the same origin and total, which lets the sums of different columns, and of reductions made
// by Emptied(), be added together.
HistoryReduction::HistoryReduction(qint64 origin, qint64 columnSeconds, qint64 originTotal)
    : origin_(origin), columnSeconds_(std::max<qint64>(1, columnSeconds)), originTotal_(originTotal)
{}

HistoryReduction HistoryReduction::Emptied() const
{
    return HistoryReduction(origin_, columnSeconds_, originTotal_);
}

qint64 HistoryReduction::IndexOf(qint64 time) const
{
    // Rounded down for rows before the origin too.
    const qint64 offset = time - origin_;
    // With columns of 10 seconds, offsets -1 and -10 both give -1, and -11 gives -2. Plain
    // division would put -1 in column 0, making that column almost twice as long.
    return offset >= 0 ? offset / columnSeconds_
                       : -((-offset + columnSeconds_ - 1) / columnSeconds_);
}

void HistoryReduction::Add(qint64 time, qint64 total)
{
    const Row row{time, total};
    const qint64 index = IndexOf(time);
    // Only the last column is compared, so a row out of time order would open a second column with
    // an index already used.
    if (columns_.empty() || columns_.back().Index != index) {
        Column column{index, row, row, row, HistoryTrend(origin_, originTotal_)};
        column.Trend.Add(time, total);
        columns_.push_back(column);
        return;
    }
    Column& column = columns_.back();
    // Strict comparisons: among equal totals the earliest row is kept.
    if (total < column.Low.Total)
        column.Low = row;
    if (total > column.High.Total)
        column.High = row;
    column.Last = row;
    column.Trend.Add(time, total);
}

void HistoryReduction::Merge(Column& into, const Column& later)
{
    if (later.Low.Total < into.Low.Total)
        into.Low = later.Low;
    if (later.High.Total > into.High.Total)
        into.High = later.High;
    into.Last = later.Last;
    into.Trend.Add(later.Trend);
}

void HistoryReduction::Add(const HistoryReduction& later)
{
    for (const Column& column : later.columns_) {
        // Only the column at the seam can be in both reductions; it is merged, so that reading in
        // stretches gives the same columns as reading in one go.
        if (!columns_.empty() && columns_.back().Index == column.Index)
            Merge(columns_.back(), column);
        else
            columns_.push_back(column);
    }
}

void HistoryReduction::DropBefore(qint64 time)
{
    // The column holding `time` stays whole, including its rows from before `time`.
    const qint64 index = IndexOf(time);
    const auto kept = std::find_if(columns_.begin(), columns_.end(),
                                   [index](const Column& column) { return column.Index >= index; });
    columns_.erase(columns_.begin(), kept);
}

void HistoryReduction::Coarsen()
{
    std::vector<Column> coarse;
    // Indexes 4 and 5 become 2, and -2 and -1 become -1. The loop works on a copy, as the index is
    // rewritten before the column is stored.
    for (Column column : columns_) {
        // Floor division keeps the columns before the origin in pairs too.
        column.Index = column.Index >= 0 ? column.Index / 2 : -((-column.Index + 1) / 2);
        if (!coarse.empty() && coarse.back().Index == column.Index)
            Merge(coarse.back(), column);
        else
            coarse.push_back(column);
    }
    columns_ = std::move(coarse);
    // The origin stays, so the halved indexes fit the doubled length: column 5 of 10 seconds
    // starts at 50, inside the new column 2, which covers 40 to 59.
    columnSeconds_ *= 2;
}

qint64 HistoryReduction::Rows() const
{
    qint64 rows = 0;
    for (const Column& column : columns_)
        rows += column.Trend.Rows();
    return rows;
}

qint64 HistoryReduction::LastTime() const
{
    return columns_.empty() ? origin_ - 1 : columns_.back().Last.Time;
}

qint64 HistoryReduction::Lowest() const
{
    qint64 lowest = 0;
    // The first column sets the starting value, so the initial 0 is returned only when there are
    // no columns.
    for (size_t i = 0; i < columns_.size(); ++i)
        lowest = i == 0 ? columns_[i].Low.Total : std::min(lowest, columns_[i].Low.Total);
    return lowest;
}

qint64 HistoryReduction::Highest() const
{
    qint64 highest = 0;
    for (size_t i = 0; i < columns_.size(); ++i)
        highest = i == 0 ? columns_[i].High.Total : std::max(highest, columns_[i].High.Total);
    return highest;
}

QList<HistoryReduction::Row> HistoryReduction::Points() const
{
    QList<Row> points;
    points.reserve(qsizetype(columns_.size()) * 4);
    for (const Column& column : columns_) {
        Row rows[] = {column.Low, column.High};
        // The low may come after the high: 9 at second 11 and 3 at second 12 must be drawn in that
        // order. A column whose low and high are one row gives a single point.
        std::sort(std::begin(rows), std::end(rows),
                  [](const Row& a, const Row& b) { return a.Time < b.Time; });
        for (const Row& row : rows)
            if (points.isEmpty() || points.last().Time != row.Time)
                points.append(row);
    }
    return points;
}

std::optional<double> HistoryReduction::GrowthPerDay() const
{
    HistoryTrend trend(origin_, originTotal_);
    for (const Column& column : columns_)
        trend.Add(column.Trend);
    return trend.PerDay();
}
