// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPoint>

class QAction;
class QString;
class QWidget;

// The pointer over the main window's grid, as the window system moves it.

// Moves the pointer over `widget` to `at`: the move alone, told to `widget`.
void MoveMouse(QWidget* widget, const QPoint& at);

// Moves the pointer through the window system onto `at` in `widget`, which
// tells the widgets it leaves and enters on the way.
void PointerTo(QWidget* widget, const QPoint& at);
// Over grid row `row`, through the window system.
void PointerOverRow(int row);
// The window system tells the main window that the pointer has left it.
void PointerOutOfWindow();

// The centre of grid row `row`'s first cell, in the grid viewport's terms.
QPoint RowCentre(int row);

// Right-clicks grid row `row` (the pointer moving there first) and picks
// `action` from the pop-up menu with the Return key.
void RightClickAndPick(int row, QAction* action);

// Opens the grid's pop-up menu from the keyboard over the selected row:
// `opener` is a key sequence such as "Shift+F10", or "Menu" for the Menu
// key, which the window system turns into a context menu request to the
// focused widget (a test's key press does not).
void OpenMenuByKeys(const QString& opener);

// Picks `action` from the pop-up menu just opened by keys as a user does
// without a mouse: from the first item, which is active on opening, Down
// until `action` is the active item, then Return.
void PickWithKeys(QAction* action);

// The grid rows (1 = first watch) painted in the highlight colour, read from
// what the grid shows.
QList<int> HighlightedRows();
