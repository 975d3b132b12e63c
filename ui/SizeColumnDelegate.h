// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Draws the size column: each size text right-aligned, ending 2 pixels
// inside the cell's right edge, in a fixed-pitch face so that the digits of
// different rows line up. The cell's background is the view's own (the
// highlight in the selected row). A text too wide for its cell loses its
// left part behind an ellipsis: cut bare, a total would read as a smaller
// number ("5,678,904" for 12,345,678,904).
//
// In the free part left of the text it draws what the last count found: at
// the left edge a warning sign when folders could not be read
// (WatchList::PartialRole), and beside it a small triangle pointing up or
// down when the total grew or shrank since the count before
// (WatchList::ChangeRole), in the text's colour, so it reads on any palette
// and in the selected row. Each is drawn only where it fits with a gap left
// of the text; the text is drawn exactly as without them.
class SizeColumnDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SizeColumnDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // What a cell shows of `text`: all of it when it fits within the cell's
    // margins, else its right end behind an ellipsis.
    static QString ShownText(const QRect& cell, const QFontMetrics& metrics, const QString& text);

    // Where the shown text's baseline starts in a cell.
    static QPoint TextOrigin(const QRect& cell, const QFontMetrics& metrics, const QString& text);

    // The fixed-pitch face of the size texts, at the view's size.
    static QFont SizeFont(const QFont& viewFont);

    // Where the warning sign and the change mark go in a cell whose font has
    // `metrics`: fixed places, so that the marks of all rows line up.
    static QRect WarningRect(const QRect& cell, const QFontMetrics& metrics);
    static QRect ChangeRect(const QRect& cell, const QFontMetrics& metrics);
    // True when `mark` lies left of the shown text with a gap between.
    static bool FitsLeftOf(const QRect& mark, const QRect& cell, const QFontMetrics& metrics,
                           const QString& shown);

    static constexpr int Margin = 2;
    // Between a mark and what follows it.
    static constexpr int Gap = 4;
};
