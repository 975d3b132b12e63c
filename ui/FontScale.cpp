// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FontScale.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

FontScale::FontScale(const QFont& font)
{
    // The em as matched on the screen, so that a font given in points and
    // one given in pixels, and the screen's logical dpi, all count alike.
    const int em = QFontInfo(font).pixelSize();
    if (em > DesignEmPixels)
        factor_ = qreal(em) / DesignEmPixels;
}

FontScale FontScale::Application()
{
    return FontScale(QGuiApplication::font());
}

int FontScale::operator()(int length) const
{
    return factor_ == 1 ? length : qRound(length * factor_);
}

QSize FontScale::operator()(QSize size) const
{
    return {(*this)(size.width()), (*this)(size.height())};
}

QPoint FontScale::operator()(QPoint point) const
{
    return {(*this)(point.x()), (*this)(point.y())};
}

QRect FontScale::operator()(const QRect& rect) const
{
    const int left = (*this)(rect.x());
    const int top = (*this)(rect.y());
    return {left, top, (*this)(rect.x() + rect.width()) - left,
            (*this)(rect.y() + rect.height()) - top};
}
