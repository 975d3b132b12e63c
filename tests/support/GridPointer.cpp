// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridPointer.h"

#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QMenu>
#include <QTableView>
#include <QtTest>

// Builds pointer events by hand and sends them straight to a widget, so each is handled before the
// call returns. A pick goes from the row's centre to the menu and ends with a key press; Form1
// must exist and be shown first.
void MoveMouse(QWidget* widget, const QPoint& at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

QPoint RowCentre(int row)
{
    // Grid rows count from 1 and model rows from 0: row 1 is index(0, 0).
    return Form1->StringGrid1->visualRect(Form1->Watches().index(row - 1, 0)).center();
}

void RightClickAndPick(int row, QAction* action)
{
    QWidget* viewport = Form1->StringGrid1->viewport();
    const QPoint at = RowCentre(row);
    MoveMouse(viewport, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuEvent);
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    // The spy must exist before the key press, or the signal could be missed.
    QSignalSpy triggered(action, &QAction::triggered);
    Form1->PopupMenu1->setActiveAction(action);
    PressKey(Qt::Key_Return);
    QTRY_COMPARE(triggered.count(), 1);
}
