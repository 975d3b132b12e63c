// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QtGlobal>

// The sums a least-squares line needs, over rows of time and total. They add
// up, so that the trend of many rows comes from the sums of their parts, and
// a part can be read apart from the others. Times and totals are taken from
// an origin near the rows, which keeps the sums exact enough in doubles.
class HistoryTrend
{
public:
    HistoryTrend() = default;
    // Sums of rows measured from the row (`originTime` in seconds, `originTotal`).
    HistoryTrend(qint64 originTime, qint64 originTotal)
        : originTime_(originTime), originTotal_(originTotal)
    {}

    void Add(qint64 time, qint64 total);
    // Adds the sums of `other`, taken from the same origin.
    void Add(const HistoryTrend& other);

    qint64 Rows() const { return rows_; }
    // The slope in bytes per day; nothing with fewer than two rows or when
    // they all share one time.
    std::optional<double> PerDay() const;

private:
    qint64 originTime_ = 0;
    qint64 originTotal_ = 0;
    qint64 rows_ = 0;
    double sumX_ = 0;
    double sumY_ = 0;
    double sumXX_ = 0;
    double sumXY_ = 0;
    qint64 firstTime_ = 0;
    qint64 lastTime_ = 0;
};
