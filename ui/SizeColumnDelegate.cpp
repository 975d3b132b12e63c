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

QString SizeColumnDelegate::ShownText(const QRect& cell, const QFontMetrics& metrics,
                                      const QString& text)
{
    return metrics.elidedText(text, Qt::ElideLeft, qMax(0, cell.width() - 2 * Margin));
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

    const QFont font = SizeFont(option.font);
    const QFontMetrics metrics(font);
    const QString text = ShownText(option.rect, metrics, index.data(Qt::DisplayRole).toString());
    if (text.isEmpty())
        return;
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(font);
    painter->setPen(option.palette.color(
        group, option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(TextOrigin(option.rect, metrics, text), text);
    painter->restore();
}
