// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryStore.h"

#include <functional>
#include <optional>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The History window's figures and their texts, apart from any widget.
namespace HistoryFigures {

// A binary unit for a plot's value axis: values are divided by Divisor and
// the axis is titled Name ("bytes", "KiB", ... "EiB").
struct AxisUnit
{
    QString Name;
    double Divisor = 1;
};

// The largest unit in which `largest` is at least 1.
AxisUnit UnitFor(qint64 largest);

// The decimals a value axis needs for ticks `step` apart to read apart:
// none for a whole step, so that it shows "250" and not "250.0".
int AxisDecimals(double step);

// The growth in bytes per day of the least-squares line through `samples`:
// every point counts, so one odd count moves it less than it would move a
// line through the first and the last. Nothing with fewer than two points
// or when they all share one time.
std::optional<double> GrowthPerDay(const QList<HistorySample>& samples);

// "233,118,369,431 bytes (217.1 GiB) at 2026-12-16 14:02", the time in the
// local zone, with its seconds when `seconds` ("... 14:02:05").
QString ValueText(qint64 total, const QDateTime& time, bool seconds = false);

// Whether a count's time needs its seconds to be told from a neighbour's:
// when either neighbour is less than a minute away. `times` in seconds, in
// order; `index` the count's.
bool NeedsSeconds(const QList<qint64>& times, qsizetype index);

// The ticks of a time axis: at round local times, the step the smallest of
// 1, 2, 5, 10, 15 and 30 seconds or minutes, 1, 2, 3, 6 and 12 hours, 1 and
// 2 days, 1 and 2 weeks, 1, 2, 3 and 6 months, and 1, 2, 5, 10... years
// whose labels fit side by side in `width` pixels; the labels in the form
// the step needs, none twice.
struct TimeTicks
{
    QList<qint64> Times; // milliseconds since the epoch
    QStringList Labels;
};

// The ticks from `fromMs` to `toMs` for a plot `width` pixels wide, the
// labels measured by `textWidth`.
TimeTicks ChooseTimeTicks(qint64 fromMs, qint64 toMs, int width,
                          const std::function<int(const QString&)>& textWidth);

// "Growth: +1.2 GiB a day (least squares over 12 points)", or what stands in
// for it when there are too few points.
QString GrowthText(std::optional<double> perDay, qsizetype points);

// When a volume with `available` bytes free is full at `perDay` bytes a day
// more: "At this rate the volume is full in about 41 days (2027-01-26)".
// Empty when the watch does not grow.
QString FullText(std::optional<double> perDay, qint64 available, const QDate& today);

} // namespace HistoryFigures
