// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QLabel;
class QPushButton;
class QString;
class QWidget;

// Controls placed at their design positions. Labels are never made shorter
// than their text: the design heights assume a smaller face than today's.
namespace Controls {

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, QRect geometry);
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
