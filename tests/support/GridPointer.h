// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>

class QAction;
class QWidget;

// The pointer over the main window's grid, as the window system moves it.

// Moves the pointer over `widget` to `at`.
void MoveMouse(QWidget* widget, const QPoint& at);

// The centre of grid row `row`'s first cell, in the grid viewport's terms.
QPoint RowCentre(int row);

// Right-clicks grid row `row` (the pointer moving there first) and picks
// `action` from the pop-up menu with the Return key.
void RightClickAndPick(int row, QAction* action);
