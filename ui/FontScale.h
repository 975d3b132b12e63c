// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QFont;

// The windows are laid out in design pixels, for the application font at
// 9 points on a 96 dpi screen: 12 pixels to the em. A larger font scales
// positions and sizes by as much as its em is larger, so that texts keep
// their room; the design font, or a smaller one, gives a factor of exactly 1
// and every geometry as designed. QT_SCALE_FACTOR needs nothing of this:
// it scales the pixels the design is given in.
class FontScale
{
public:
    static constexpr int DesignEmPixels = 12;

    // The scale for `font` as the screen shows it.
    explicit FontScale(const QFont& font);
    // The scale for the application's font; windows take it when they are
    // built.
    static FontScale Application();

    qreal Factor() const { return factor_; }

    int operator()(int length) const;
    QSize operator()(QSize size) const;
    QPoint operator()(QPoint point) const;
    // Edges are scaled, not lengths, so that controls that touch in the
    // design still touch.
    QRect operator()(const QRect& rect) const;

private:
    qreal factor_ = 1;
};
