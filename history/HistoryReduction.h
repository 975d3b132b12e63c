// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryTrend.h"

#include <optional>
#include <QList>
#include <QtGlobal>
#include <vector>

// A watch's rows reduced to what a plot of a given width can show: time is
// cut into columns of equal length from an origin, and each column keeps
// its lowest and its highest row, so that every peak and every dip is drawn
// however many rows fall into one pixel. Each column also keeps
// the sums of the least-squares line through its rows. Rows come in time
// order; later rows and whole reductions of later rows can be added without
// reading the earlier ones again.
class HistoryReduction
{
public:
    struct Row
    {
        qint64 Time = 0; // seconds since the epoch, UTC
        qint64 Total = 0;
        bool operator==(const Row&) const = default;
    };

    HistoryReduction() = default;
    // Columns of `columnSeconds` from `origin`; the trend measured from
    // (`origin`, `originTotal`).
    HistoryReduction(qint64 origin, qint64 columnSeconds, qint64 originTotal);

    // An empty reduction with the same columns and trend origin.
    HistoryReduction Emptied() const;

    // A row later than every row added so far.
    void Add(qint64 time, qint64 total);
    // The rows of `later`, made with the same columns, all later than these.
    void Add(const HistoryReduction& later);
    // Drops the columns that end before `time`.
    void DropBefore(qint64 time);
    // Columns twice as long, each the two it replaces: nothing is read again.
    void Coarsen();

    qint64 Origin() const { return origin_; }
    qint64 ColumnSeconds() const { return columnSeconds_; }
    qint64 OriginTotal() const { return originTotal_; }
    qsizetype Columns() const { return qsizetype(columns_.size()); }
    qint64 Rows() const;
    bool IsEmpty() const { return columns_.empty(); }
    // The newest row's time; the origin less one second when there is none.
    qint64 LastTime() const;
    // The lowest and highest totals.
    qint64 Lowest() const;
    qint64 Highest() const;

    // The rows kept, in time order, each once.
    QList<Row> Points() const;
    // The growth in bytes per day of the least-squares line through every
    // row added.
    std::optional<double> GrowthPerDay() const;

private:
    struct Column
    {
        qint64 Index = 0;
        Row Low;
        Row High;
        Row Last;
        HistoryTrend Trend;
    };

    qint64 IndexOf(qint64 time) const;
    // Folds `later`, whose rows all follow `into`'s, into `into`.
    static void Merge(Column& into, const Column& later);

    qint64 origin_ = 0;
    qint64 columnSeconds_ = 1;
    qint64 originTotal_ = 0;
    std::vector<Column> columns_;
};
