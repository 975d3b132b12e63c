// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SizeColumnDelegate.h"

#include "watchlist/WatchList.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPolygonF>

// Paints a size cell in layers: the style draws the cell without its text, then come the marks at
// the left and the text at the right. The static helpers work out the places, and they agree only
// when given the same cell and the metrics of SizeFont, as paint does. The text has precedence:
// ShownText cuts it to the cell first, and FitsLeftOf then drops a mark that would come too near
// it.
SizeColumnDelegate::SizeColumnDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont SizeColumnDelegate::SizeFont(const QFont& viewFont)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A QFont has its size in pixels or in points, and the measure not in use reads -1, so only
    // the one that is set may be copied.
    if (viewFont.pixelSize() > 0)
        font.setPixelSize(viewFont.pixelSize());
    else
        font.setPointSizeF(viewFont.pointSizeF());
    return font;
}

QString SizeColumnDelegate::ShownText(const QRect& cell, const QFontMetrics& metrics,
                                      const QString& text)
{
    // A cell 100 wide leaves 96 for the text; one narrower than both margins leaves 0, not a
    // negative width.
    return metrics.elidedText(text, Qt::ElideLeft, qMax(0, cell.width() - 2 * Margin));
}

QPoint SizeColumnDelegate::TextOrigin(const QRect& cell, const QFontMetrics& metrics,
                                      const QString& text)
{
    // QRect::right() would be one pixel less. In a cell from 0, 100 wide, a text of 60 starts at
    // 38 and ends at 98.
    const int right = cell.x() + cell.width(); // one past the last pixel
    return {right - Margin - metrics.horizontalAdvance(text), cell.y() + Margin + metrics.ascent()};
}

QRect SizeColumnDelegate::WarningRect(const QRect& cell, const QFontMetrics& metrics)
{
    // Never under 6 pixels, even in a very low cell; there FitsLeftOf drops a sign that sticks
    // out.
    const int side = qMax(6, qMin(metrics.height(), cell.height() - 2 * Margin));
    return {cell.x() + Margin, cell.y() + (cell.height() - side) / 2, side, side};
}

QRect SizeColumnDelegate::ChangeRect(const QRect& cell, const QFontMetrics& metrics)
{
    const QRect warning = WarningRect(cell, metrics);
    // An ascent of 12 gives 8, made 9 by the lowest bit, and a height of 6.
    const int width = qMax(5, metrics.ascent() * 2 / 3) | 1; // odd: a sharp tip
    const int height = (width + 1) / 2 + 1;
    return {warning.right() + 1 + Gap, cell.y() + (cell.height() - height) / 2, width, height};
}

bool SizeColumnDelegate::FitsLeftOf(const QRect& mark, const QRect& cell,
                                    const QFontMetrics& metrics, const QString& shown)
{
    // Without text, the room for marks reaches to the right margin.
    const int textLeft =
        shown.isEmpty() ? cell.x() + cell.width() - Margin : TextOrigin(cell, metrics, shown).x();
    return mark.right() + 1 + Gap <= textLeft && cell.contains(mark);
}

void SizeColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // The view's own drawing of the cell, without its text: background,
    // selection highlight, focus.
    QStyleOptionViewItem background = option;
    // This call fills in the text, so clearing it has to come afterwards.
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QFont font = SizeFont(option.font);
    const QFontMetrics metrics(font);
    const QString text = ShownText(option.rect, metrics, index.data(Qt::DisplayRole).toString());
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor ink = option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setClipRect(option.rect);

    const QRect warning = WarningRect(option.rect, metrics);
    if (index.data(WatchList::PartialRole).toBool() &&
        FitsLeftOf(warning, option.rect, metrics, text)) {
        const QIcon icon = style->standardIcon(QStyle::SP_MessageBoxWarning, &option, widget);
        icon.paint(painter, warning);
    }
    // Only the sign matters; an index without this role gives 0 and so no mark.
    const int change = index.data(WatchList::ChangeRole).toInt();
    const QRect mark = ChangeRect(option.rect, metrics);
    if (change != 0 && FitsLeftOf(mark, option.rect, metrics, text)) {
        const QRectF box(mark);
        QPolygonF triangle;
        if (change > 0)
            triangle << box.bottomLeft() << box.bottomRight()
                     << QPointF(box.center().x(), box.top());
        else
            triangle << box.topLeft() << box.topRight() << QPointF(box.center().x(), box.bottom());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawPolygon(triangle);
        painter->restore();
    }

    if (!text.isEmpty()) {
        painter->setFont(font);
        painter->setPen(ink);
        painter->drawText(TextOrigin(option.rect, metrics, text), text);
    }
    painter->restore();
}
