// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QColor;

// How well one colour reads on another, as the Web Content Accessibility
// Guidelines measure it: from 1 (the same) to 21 (black on white); text
// wants at least 4.5.
namespace Contrast {

// The relative luminance of `colour`, from 0 (black) to 1 (white).
double Luminance(const QColor& colour);

double Ratio(const QColor& a, const QColor& b);

// `design` where it reads on `background` at least as well as `variant`
// does, else `variant`: a colour the design fixes, kept wherever it still
// reads.
QColor Readable(const QColor& design, const QColor& variant, const QColor& background);

} // namespace Contrast
