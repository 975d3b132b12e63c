// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ProgramIcon.h"

#include "ui/Contrast.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ProgramIcon {

namespace {

// Draws the program's pictures with QPainter instead of loading image files. PaintIcon holds the
// design and paints at the painter's current origin: IconPixmap runs it once per icon size, and
// Logo moves the origin to reuse it above the name. The icon is kept after the first request,
// while the logo is drawn anew on each call.
const QColor TileTop(0x2f, 0x6f, 0xd6);
const QColor TileBottom(0x1b, 0x3f, 0x8c);
const QColor BarColor(0xf4, 0xf7, 0xfc);
const QColor AccentColor(0xff, 0xc1, 0x3b);
// The name on a dark background.
const QColor LightName(0xa8, 0xc7, 0xff);

// The icon on a square of `side` device pixels: a rounded tile with three
// rising bars and a baseline, the last bar in the accent colour.
void PaintIcon(QPainter& painter, qreal side)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The design is a grid of 32 units: one is half a pixel at side 16 and two pixels at side 64.
    const qreal unit = side / 32.0;
    QLinearGradient tile(0, 0, 0, side);
    tile.setColorAt(0, TileTop);
    tile.setColorAt(1, TileBottom);
    QPainterPath path;
    path.addRoundedRect(QRectF(unit, unit, side - 2 * unit, side - 2 * unit), 6 * unit, 6 * unit);
    painter.fillPath(path, tile);

    const qreal baseline = 25 * unit;
    const qreal heights[] = {7, 12, 17};
    // The bars start at 7, 14 and 21 units, each 5 wide, so the last ends at 26, within the
    // baseline's 5 to 27.
    for (int i = 0; i < 3; ++i) {
        const QRectF bar((7 + 7 * i) * unit, baseline - heights[i] * unit, 5 * unit,
                         heights[i] * unit);
        painter.fillRect(bar, i == 2 ? AccentColor : BarColor);
    }
    painter.fillRect(QRectF(5 * unit, baseline, 22 * unit, 1.5 * unit), BarColor);
}

QPixmap IconPixmap(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintIcon(painter, side);
    return pixmap;
}

} // namespace

QIcon Icon()
{
    // Built on first use, because a QPixmap needs the application object to exist.
    static const QIcon icon = [] {
        QIcon result;
        for (int side : {16, 24, 32, 48, 64, 128, 256})
            result.addPixmap(IconPixmap(side));
        return result;
    }();
    return icon;
}

QPixmap Logo(qreal devicePixelRatio, qreal scale, const QColor& background)
{
    const QSize size(120, 90);
    // Sized in device pixels: scale 1.5 at ratio 2 gives 360 x 270. The ratio and painter.scale()
    // together let the drawing below keep to 120 x 90.
    QPixmap pixmap(size * scale * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);

    // The icon, large, above the name.
    painter.save();
    // (120 - 48) / 2 = 36 centres the icon.
    painter.translate(36, 4);
    PaintIcon(painter, 48);
    painter.restore();

    QFont font = painter.font();
    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Contrast::Readable(TileBottom, LightName, background));
    painter.drawText(QRect(0, 56, size.width(), 26), Qt::AlignCenter, QStringLiteral("Bytetally"));
    return pixmap;
}

} // namespace ProgramIcon
