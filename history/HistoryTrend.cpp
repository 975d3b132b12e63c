// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryTrend.h"

#include <algorithm>

namespace {

// Fits a least-squares line from running sums: both Add() overloads only accumulate, and PerDay()
// works out the slope on demand, so no row is stored.
constexpr double SecondsPerDay = 24.0 * 60 * 60;

} // namespace

void HistoryTrend::Add(qint64 time, qint64 total)
{
    const double x = double(time - originTime_) / SecondsPerDay;
    const double y = double(total - originTotal_);
    firstTime_ = rows_ == 0 ? time : std::min(firstTime_, time);
    lastTime_ = rows_ == 0 ? time : std::max(lastTime_, time);
    ++rows_;
    sumX_ += x;
    sumY_ += y;
    sumXX_ += x * x;
    sumXY_ += x * y;
}

void HistoryTrend::Add(const HistoryTrend& other)
{
    // An empty part still holds zero times, which would drag firstTime_ down to 0.
    if (other.rows_ == 0)
        return;
    firstTime_ = rows_ == 0 ? other.firstTime_ : std::min(firstTime_, other.firstTime_);
    lastTime_ = rows_ == 0 ? other.lastTime_ : std::max(lastTime_, other.lastTime_);
    rows_ += other.rows_;
    sumX_ += other.sumX_;
    sumY_ += other.sumY_;
    sumXX_ += other.sumXX_;
    sumXY_ += other.sumXY_;
}

std::optional<double> HistoryTrend::PerDay() const
{
    if (rows_ < 2 || firstTime_ == lastTime_)
        return std::nullopt;
    const double n = double(rows_);
    // Rows at days 0, 1, 2 with totals 0, 10, 20 give sxx = 5 - 9 / 3 = 2 and a slope of (50 - 30)
    // / 2 = 10.
    const double sxx = sumXX_ - sumX_ * sumX_ / n;
    // Rounding can cancel the spread even when the times differ.
    if (sxx <= 0)
        return std::nullopt;
    return (sumXY_ - sumX_ * sumY_ / n) / sxx;
}
