#include "ui/SizeColumnDelegate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

SizeColumnDelegate::SizeColumnDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QFont SizeColumnDelegate::SizeFont(const QFont& viewFont)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (viewFont.pixelSize() > 0)
        font.setPixelSize(viewFont.pixelSize());
    else
        font.setPointSizeF(viewFont.pointSizeF());
    return font;
}

QPoint SizeColumnDelegate::TextOrigin(const QRect& cell, const QFontMetrics& metrics,
                                      const QString& text)
{
    const int right = cell.x() + cell.width(); // one past the last pixel
    return {right - Margin - metrics.horizontalAdvance(text), cell.y() + Margin + metrics.ascent()};
}

void SizeColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // The view's own drawing of the cell, without its text: background,
    // selection highlight, focus.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QFont font = SizeFont(option.font);
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(font);
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(TextOrigin(option.rect, QFontMetrics(font), text), text);
    painter->restore();
}
