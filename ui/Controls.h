// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <Qt>

class QLabel;
class QPushButton;
class QString;
class QWidget;

// Controls placed at their design positions, scaled to the font. Labels are never made shorter
// than their text: the design heights assume a smaller face than today's.
namespace Controls {

// A button at least as wide as its caption needs with the style's margin on
// both sides: a design width that today's fonts fill to the edges grows, from
// the edge `kept` on (the left, or the right where a neighbour sits close).
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                    Qt::Edge kept = Qt::LeftEdge);
// The least width that gives `button`'s caption its margin.
int CaptionWidth(const QPushButton* button);
QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry);
QLabel* AutoSizedLabel(QWidget* parent, const char* name, const QString& text, QPoint at);

// When `label`'s text reaches into `field` to its right, moves the field's
// left edge clear of it, keeping the field's right edge where it was.
void KeepBeside(QLabel* label, QWidget* field);

// Gives `control` the focus its window opens with, every time it opens: call
// it from the window's showEvent, before the window is activated. An edit
// box has its text selected, so typing replaces it (a box only selects by
// itself when the focus arrives by Tab or a mnemonic, and a window not yet
// active sends its box no focus-in event at all).
void GiveOpeningFocus(QWidget* control);

} // namespace Controls
