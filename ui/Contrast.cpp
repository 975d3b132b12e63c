// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Contrast.h"

#include <cmath>
#include <QColor>

namespace Contrast {

namespace {

// Undoes the sRGB transfer curve for each channel, so that Luminance can weight and add linear
// light, Ratio can compare two luminances and Readable can pick between two colours by their
// ratios.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double Ratio(const QColor& a, const QColor& b)
{
    const double first = Luminance(a);
    const double second = Luminance(b);
    // The larger goes on top, so the order of the arguments does not matter. Black on white gives
    // 1.05 / 0.05 = 21.
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

QColor Readable(const QColor& design, const QColor& variant, const QColor& background)
{
    return Ratio(design, background) >= Ratio(variant, background) ? design : variant;
}

} // namespace Contrast
