// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryFigures.h"

#include "history/HistoryTrend.h"

#include <algorithm>
#include <cmath>
#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>

namespace HistoryFigures {

namespace {

// Computes the figures and texts for a plot of sizes over time, keeping no state between calls;
// locale, time zone and translations are read anew in each call. The longest path is
// ChooseTimeTicks: it walks TickSteps from fine to coarse, lets TicksOf list the round local times
// in the range and FormatFor pick the label form, and stops at the first step whose labels fit.
// Growth travels as an optional number of bytes per day, which GrowthPerDay produces and
// GrowthText and FullText put into words, each with its own answer for "nothing".
constexpr double MsPerDay = 24.0 * 60 * 60 * 1000;

// Units are powers of 1024 with one decimal, in the user's locale: 1536 reads "1.5 KiB" in
// English.
QString Readable(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Pixels at least between two labels of the time axis.
constexpr int MinLabelGap = 16;

struct TickStep
{
    // The order matters: Seconds() uses the value as an index into its lengths, and TicksOf tells
    // clock steps from calendar steps by comparing with Hour and Month.
    enum Unit
    {
        Second,
        Minute,
        Hour,
        Day,
        Week,
        Month,
        Year
    } In;
    int Count;

    // About how long it is.
    qint64 Seconds() const
    {
        // Month and year are averages: 31556952 s is 365.2425 days, and a month is a twelfth of
        // it. They serve for estimating the number of ticks; TicksOf places those of a day or
        // longer by the calendar.
        static constexpr qint64 lengths[] = {1, 60, 3600, 86400, 7 * 86400, 2629746, 31556952};
        return lengths[In] * Count;
    }
};

// Keep these from fine to coarse, as the first one that fits is taken. Each step below a day
// divides 86400 s evenly, so the spacing holds across midnight, where TicksOf starts counting
// again.
constexpr TickStep TickSteps[] = {
    {TickStep::Second, 1},  {TickStep::Second, 2},  {TickStep::Second, 5},  {TickStep::Second, 10},
    {TickStep::Second, 15}, {TickStep::Second, 30}, {TickStep::Minute, 1},  {TickStep::Minute, 2},
    {TickStep::Minute, 5},  {TickStep::Minute, 10}, {TickStep::Minute, 15}, {TickStep::Minute, 30},
    {TickStep::Hour, 1},    {TickStep::Hour, 2},    {TickStep::Hour, 3},    {TickStep::Hour, 6},
    {TickStep::Hour, 12},   {TickStep::Day, 1},     {TickStep::Day, 2},     {TickStep::Week, 1},
    {TickStep::Week, 2},    {TickStep::Month, 1},   {TickStep::Month, 2},   {TickStep::Month, 3},
    {TickStep::Month, 6},   {TickStep::Year, 1},    {TickStep::Year, 2},    {TickStep::Year, 5},
    {TickStep::Year, 10},   {TickStep::Year, 20},   {TickStep::Year, 50},   {TickStep::Year, 100},
};

// Whether local midnight of `date` starts a step: steps of days and weeks
// count from a fixed day, so that they stay put as the plot moves on.
bool StartsStep(const TickStep& step, const QDate& date)
{
    switch (step.In) {
    case TickStep::Day:
        return date.toJulianDay() % step.Count == 0;
    case TickStep::Week:
        // Julian day 0 was a Monday, so a Monday's number divides by 7 into a running week count.
        // 2024-01-01 is day 2460311, week 351473: odd, so a step of two weeks starts on the 8th
        // instead.
        return date.dayOfWeek() == 1 && (date.toJulianDay() / 7) % step.Count == 0;
    case TickStep::Month:
        // Counted from January: a step of 3 starts in January, April, July and October.
        return date.day() == 1 && (date.month() - 1) % step.Count == 0;
    case TickStep::Year:
        return date.day() == 1 && date.month() == 1 && date.year() % step.Count == 0;
    default:
        return true;
    }
}

// The round local times of `step` from `fromMs` to `toMs`, in order.
QList<QDateTime> TicksOf(const TickStep& step, qint64 fromMs, qint64 toMs)
{
    QList<QDateTime> times;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(toMs);
    // The loops below may begin before fromMs and run past toMs; this is where the range is
    // enforced, both ends included.
    const auto take = [&](const QDateTime& time) {
        // A local time the clock skips or repeats may come out of order.
        if (time.isValid() && time.toMSecsSinceEpoch() >= fromMs &&
            time.toMSecsSinceEpoch() <= toMs &&
            (times.isEmpty() || time.toMSecsSinceEpoch() > times.last().toMSecsSinceEpoch()))
            times.append(time);
    };
    if (step.In <= TickStep::Hour) {
        // On the local clock of each day, so that a change of summer time
        // moves no tick off its round time.
        const qint64 seconds = step.Seconds();
        for (QDate date = from.date(); date <= to.date(); date = date.addDays(1)) {
            // The first day begins at the step at or before the start. From 18:08 in steps of 15
            // minutes, 65280 / 900 gives 72, which is 18:00; take drops it, and 18:15 is the first
            // tick. Later days begin at midnight.
            const qint64 first =
                date == from.date() ? from.time().msecsSinceStartOfDay() / 1000 / seconds : 0;
            for (qint64 k = first; k * seconds < 86400; ++k) {
                const QDateTime time(date,
                                     QTime::fromMSecsSinceStartOfDay(int(k * seconds * 1000)));
                if (time.toMSecsSinceEpoch() > toMs)
                    break;
                take(time);
            }
        }
        return times;
    }
    if (step.In >= TickStep::Month) {
        // Starting on the 1st keeps addMonths exact, as no month is too short for that day. Year
        // steps take this path too, with StartsStep passing only Januaries.
        for (QDate date(from.date().year(), from.date().month(), 1); date <= to.date();
             date = date.addMonths(1))
            if (StartsStep(step, date))
                take(QDateTime(date, QTime(0, 0)));
        return times;
    }
    for (QDate date = from.date(); date <= to.date(); date = date.addDays(1))
        if (StartsStep(step, date))
            take(QDateTime(date, QTime(0, 0)));
    return times;
}

// The form of the labels of `times`, ticks of `step`: as much as tells them
// apart.
// The labels' form for ticks of `step` over the range from `from` to `to`:
// with the dates when the range crosses a day, even if its ticks all fall
// on one (from 18:08 yesterday to 18:08 today, the ticks 00:00 to 12:00).
QString FormatFor(const TickStep& step, const QDateTime& from, const QDateTime& to)
{
    // Local dates are compared, not the length of the range: ten minutes around midnight already
    // need the date.
    const bool days = from.date() != to.date();
    const bool years = from.date().year() != to.date().year();
    switch (step.In) {
    case TickStep::Second:
        return days ? QCoreApplication::translate("HistoryFigures", "MM-dd HH:mm:ss",
                                                  "time axis: day and time to the second")
                    : QCoreApplication::translate("HistoryFigures", "HH:mm:ss",
                                                  "time axis: time to the second");
    case TickStep::Minute:
    case TickStep::Hour:
        return days ? QCoreApplication::translate("HistoryFigures", "MM-dd HH:mm",
                                                  "time axis: day and time")
                    : QCoreApplication::translate("HistoryFigures", "HH:mm", "time axis: time");
    case TickStep::Day:
    case TickStep::Week:
        return years
                   ? QCoreApplication::translate("HistoryFigures", "yyyy-MM-dd", "time axis: date")
                   : QCoreApplication::translate("HistoryFigures", "MM-dd", "time axis: day");
    case TickStep::Month:
        return QCoreApplication::translate("HistoryFigures", "yyyy-MM", "time axis: month");
    case TickStep::Year:
        return QCoreApplication::translate("HistoryFigures", "yyyy", "time axis: year");
    }
    return {};
}

} // namespace

// Below 1024 the unit stays bytes, zero included. 5,000,000 passes KiB and MiB (1,048,576) but not
// GiB, so it gets MiB. The table ends at EiB because a qint64 stays below 8 of them.
AxisUnit UnitFor(qint64 largest)
{
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("HistoryFigures", "bytes"), "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    AxisUnit unit{QCoreApplication::translate("HistoryFigures", names[0]), 1};
    for (int power = 1; power < int(std::size(names)); ++power) {
        const double divisor = std::ldexp(1.0, 10 * power);
        if (double(largest) < divisor)
            break;
        unit = {QString::fromLatin1(names[power]), divisor};
    }
    return unit;
}

int AxisDecimals(double step)
{
    constexpr int most = 6;
    for (int decimals = 0; decimals < most; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        // The tolerance absorbs binary rounding, as in 0.1 times 10. A step of 0.25 gives 0.25,
        // then 2.5, then 25, so two decimals.
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
            return decimals;
    }
    return most;
}

std::optional<double> GrowthPerDay(const QList<HistorySample>& samples)
{
    // first() below needs a sample. A single sample passes this test, and the answer is then
    // PerDay's.
    if (samples.isEmpty())
        return std::nullopt;
    HistoryTrend trend(samples.first().Time.toSecsSinceEpoch(), samples.first().Total);
    for (const HistorySample& sample : samples)
        trend.Add(sample.Time.toSecsSinceEpoch(), sample.Total);
    return trend.PerDay();
}

QString ValueText(qint64 total, const QDateTime& time, bool seconds)
{
    // The total follows the locale's digit grouping, while the time keeps one fixed order in every
    // locale. Passing the three texts in one arg call keeps a "%" in one of them from being taken
    // for a placeholder.
    return QCoreApplication::translate("HistoryFigures", "%1 bytes (%2) at %3")
        .arg(QLocale().toString(total), Readable(total),
             time.toLocalTime().toString(seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                                 : QStringLiteral("yyyy-MM-dd HH:mm")));
}

bool NeedsSeconds(const QList<qint64>& times, qsizetype index)
{
    if (index < 0 || index >= times.size())
        return false;
    // For times 0, 59 and 119 the first two need seconds and the last does not, being exactly 60
    // away. The index tests come first, so the ends of the list read no neighbour outside it.
    return (index > 0 && times[index] - times[index - 1] < 60) ||
           (index + 1 < times.size() && times[index + 1] - times[index] < 60);
}

TimeTicks ChooseTimeTicks(qint64 fromMs, qint64 toMs, int width,
                          const std::function<int(const QString&)>& textWidth)
{
    TimeTicks chosen;
    // At a width of 160 the limit is 160 / 16 + 2 = 12 ticks: for a day's range, steps of one hour
    // (24) are skipped and steps of two hours (12) are tried.
    for (const TickStep& step : TickSteps) {
        // Far too many ticks for the width: not worth making them.
        if ((toMs - fromMs) / 1000 / step.Seconds() > qMax(1, width / MinLabelGap) + 2)
            continue;
        const QList<QDateTime> times = TicksOf(step, fromMs, toMs);
        if (times.isEmpty())
            continue;
        const QString format = FormatFor(step, QDateTime::fromMSecsSinceEpoch(fromMs),
                                         QDateTime::fromMSecsSinceEpoch(toMs));
        TimeTicks ticks;
        int widest = 0;
        for (const QDateTime& time : times) {
            const QString label = time.toString(format);
            // A repeated label drops its time as well, so Times and Labels stay paired by index.
            if (ticks.Labels.contains(label))
                continue;
            ticks.Times.append(time.toMSecsSinceEpoch());
            ticks.Labels.append(label);
            widest = qMax(widest, textWidth(label));
        }
        // Kept even when too wide, so that the coarsest step that had a tick stands if none fits.
        // The result is empty only when no step tried has a round time in the range.
        chosen = ticks;
        // Every label is charged the widest one's width plus a gap: five labels of 40 pixels need
        // 5 * 56 = 280.
        if (ticks.Times.size() * (widest + MinLabelGap) <= width)
            break;
    }
    return chosen;
}

QString GrowthText(std::optional<double> perDay, qsizetype points)
{
    if (!perDay)
        return QCoreApplication::translate("HistoryFigures", "Growth: too few points to tell");
    // Rounded before the sign is chosen, so a growth of 0.4 bytes shows as zero without a sign.
    // The size is formatted from the absolute value, as the sign is put in front separately.
    const qint64 bytes = qRound64(*perDay);
    const QString sign = bytes > 0 ? QStringLiteral("+") : bytes < 0 ? QStringLiteral("-") : "";
    return QCoreApplication::translate("HistoryFigures",
                                       "Growth: %1%2 a day (least squares over %3 points)")
        .arg(sign, Readable(qAbs(bytes)), QString::number(points));
}

QString FullText(std::optional<double> perDay, qint64 available, const QDate& today)
{
    // Shrinking or standing still ends here too, which also keeps the division below away from
    // zero.
    if (!perDay || *perDay < 1)
        return {};
    // Negative space counts as none, giving 0 days and the "within a day" text.
    const double days = double(qMax<qint64>(0, available)) / *perDay;
    if (days < 1)
        return QCoreApplication::translate("HistoryFigures",
                                           "At this rate the volume is full within a day");
    // Past a century the date says nothing a person plans by.
    if (days > 36500)
        return QCoreApplication::translate(
            "HistoryFigures", "At this rate the volume is full in more than a hundred years");
    // The tests above leave 1 to 36500 days. Count and date use the same rounded number, so they
    // agree: 40.6 days reads 41, with the date 41 days from today.
    const qint64 whole = qint64(std::llround(days));
    return QCoreApplication::translate("HistoryFigures",
                                       "At this rate the volume is full in about %1 %2 (%3)")
        .arg(QLocale().toString(whole),
             whole == 1 ? QCoreApplication::translate("HistoryFigures", "day")
                        : QCoreApplication::translate("HistoryFigures", "days"),
             today.addDays(whole).toString(Qt::ISODate));
}

} // namespace HistoryFigures
