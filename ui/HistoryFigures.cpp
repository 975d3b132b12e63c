// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryFigures.h"

#include <algorithm>
#include <cmath>
#include <QCoreApplication>
#include <QLocale>

namespace HistoryFigures {

namespace {

// Turns recorded totals into the figures and sentences of a history view. UnitFor and AxisDecimals
// choose how an axis is labelled; GrowthPerDay fits a straight line through the samples, and its
// slope in bytes a day feeds GrowthText and FullText. An empty optional means no slope could be
// found, and both texts accept it.
constexpr double MsPerDay = 24.0 * 60 * 60 * 1000;

QString Readable(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

} // namespace

AxisUnit UnitFor(qint64 largest)
{
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("HistoryFigures", "bytes"), "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    AxisUnit unit{QCoreApplication::translate("HistoryFigures", names[0]), 1};
    for (int power = 1; power < int(std::size(names)); ++power) {
        const double divisor = std::ldexp(1.0, 10 * power);
        // For 1536, 1024 is passed and 1048576 is not, so the unit is KiB with divisor 1024. Zero
        // or a negative value stays in bytes.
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
        // A step of 0.25 scales to 0.25, 2.5 and 25, so it needs 2 decimals. The tolerance is
        // there because steps such as 0.1 have no exact binary form.
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
            return decimals;
    }
    return most;
}

std::optional<double> GrowthPerDay(const QList<HistorySample>& samples)
{
    if (samples.size() < 2)
        return std::nullopt;
    // Days and bytes from the first point: small numbers keep the sums exact
    // enough in doubles.
    const QDateTime origin = samples.first().Time;
    const qint64 base = samples.first().Total;
    double sumX = 0;
    double sumY = 0;
    for (const HistorySample& sample : samples) {
        sumX += double(origin.msecsTo(sample.Time)) / MsPerDay;
        sumY += double(sample.Total - base);
    }
    const double n = double(samples.size());
    const double meanX = sumX / n;
    const double meanY = sumY / n;
    double sxx = 0;
    double sxy = 0;
    for (const HistorySample& sample : samples) {
        const double dx = double(origin.msecsTo(sample.Time)) / MsPerDay - meanX;
        sxx += dx * dx;
        sxy += dx * (double(sample.Total - base) - meanY);
    }
    // All samples at one moment have no spread in time, so there is no slope and the division
    // would be by zero.
    if (sxx <= 0)
        return std::nullopt;
    // Totals 0, 10 and 20 bytes above the first on days 0, 1 and 2 give sxy 20 and sxx 2, a slope
    // of 10 bytes a day.
    return sxy / sxx;
}

QString ValueText(qint64 total, const QDateTime& time)
{
    return QCoreApplication::translate("HistoryFigures", "%1 bytes (%2) at %3")
        .arg(QLocale().toString(total), Readable(total),
             time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString GrowthText(std::optional<double> perDay, qsizetype points)
{
    if (!perDay)
        return QCoreApplication::translate("HistoryFigures", "Growth: too few points to tell");
    const qint64 bytes = qRound64(*perDay);
    // The sign is taken after rounding, so 0.4 bytes a day shows none, and the size is formatted
    // from the absolute value to avoid a second minus.
    const QString sign = bytes > 0 ? QStringLiteral("+") : bytes < 0 ? QStringLiteral("-") : "";
    return QCoreApplication::translate("HistoryFigures",
                                       "Growth: %1%2 a day (least squares over %3 points)")
        .arg(sign, Readable(qAbs(bytes)), QString::number(points));
}

QString FullText(std::optional<double> perDay, qint64 available, const QDate& today)
{
    // Shrinking or growing by less than a byte a day gives no text, which also keeps the divisor
    // below at 1 or more.
    if (!perDay || *perDay < 1)
        return {};
    const double days = double(qMax<qint64>(0, available)) / *perDay;
    if (days < 1)
        return QCoreApplication::translate("HistoryFigures",
                                           "At this rate the volume is full within a day");
    // Past a century the date says nothing a person plans by.
    if (days > 36500)
        return QCoreApplication::translate(
            "HistoryFigures", "At this rate the volume is full in more than a hundred years");
    // The limit above keeps this conversion in range. 2.5 days rounds to 3, and the same whole
    // number picks the word and the date, so they agree.
    const qint64 whole = qint64(std::llround(days));
    return QCoreApplication::translate("HistoryFigures",
                                       "At this rate the volume is full in about %1 %2 (%3)")
        .arg(QLocale().toString(whole),
             whole == 1 ? QCoreApplication::translate("HistoryFigures", "day")
                        : QCoreApplication::translate("HistoryFigures", "days"),
             today.addDays(whole).toString(Qt::ISODate));
}

} // namespace HistoryFigures
