// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridPointer.h"

#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QImage>
#include <QMenu>
#include <QTableView>
#include <QtTest>
#include <QWindow>

void MoveMouse(QWidget* widget, const QPoint& at)
{
    // The event carries the position twice, in the widget's own terms and in the screen's.
    // sendEvent delivers it before returning, and no other widget hears of it.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void PointerTo(QWidget* widget, const QPoint& at)
{
    QWindow* window = Form1->windowHandle();
    // The window's coordinates differ from the widget's, so the point goes by way of the screen's.
    const QPoint target = window->mapFromGlobal(widget->mapToGlobal(at));
    // A move onto the spot where the pointer already is reaches no widget;
    // one from the pixel beside it does.
    QTest::mouseMove(window, target - QPoint(1, 0));
    QTest::mouseMove(window, target);
}

void PointerOverRow(int row)
{
    PointerTo(Form1->StringGrid1->viewport(), RowCentre(row));
}

void PointerOutOfWindow()
{
    // Sent to the QWindow, not the widget, so that Qt itself passes the leaving on to the widgets
    // inside.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Form1->windowHandle(), &leave);
}

QPoint RowCentre(int row)
{
    // Grid rows count from 1 and model rows from 0: grid row 1 is model index 0.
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
    // The spy has to listen before Return is pressed, since the action may trigger during the key
    // press itself.
    QSignalSpy triggered(action, &QAction::triggered);
    Form1->PopupMenu1->setActiveAction(action);
    PressKey(Qt::Key_Return);
    QTRY_COMPARE(triggered.count(), 1);
}

void OpenMenuByKeys(const QString& opener)
{
    // Anything but "Menu" is typed as real keys; only the Menu key needs the request made by hand.
    if (opener != QLatin1String("Menu")) {
        PressKeys(opener);
        return;
    }
    const QPoint at = Form1->StringGrid1->visualRect(Form1->StringGrid1->currentIndex()).center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, Focused()->mapToGlobal(at));
    QApplication::sendEvent(Focused(), &request);
}

void PickWithKeys(QAction* action)
{
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    // A menu opened by keys starts on its first item.
    QCOMPARE(Form1->PopupMenu1->activeAction(), Form1->PopupMenu1->actions().value(0));
    const qsizetype items = Form1->PopupMenu1->actions().size();
    // Bounded by the number of items, so an action that is not in the menu ends the loop and fails
    // the comparison below instead of looping forever. For the third of three plain items, Down is
    // pressed twice.
    for (qsizetype i = 0; i < items && Form1->PopupMenu1->activeAction() != action; ++i)
        PressKey(Qt::Key_Down);
    QCOMPARE(Form1->PopupMenu1->activeAction(), action);
    PressKey(Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

QList<int> HighlightedRows()
{
    QTableView* grid = Form1->StringGrid1;
    const QImage shown = grid->viewport()->grab().toImage();
    // The image is in device pixels, while visualRect gives logical ones. At a ratio of 2 the
    // point (100, 20) is read at (200, 40).
    const qreal ratio = shown.devicePixelRatio();
    // An inactive window may paint its selection in another colour, so the colours must come from
    // the group in use.
    const QPalette::ColorGroup group =
        grid->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor highlight = grid->palette().color(group, QPalette::Highlight);
    const QColor base = grid->palette().color(group, QPalette::Base);
    // The style may shade the highlight a little: the nearer colour counts.
    const auto distance = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    QList<int> rows;
    // Starts at 1 and stops before RowCount(): a count of 3 checks rows 1 and 2.
    for (int row = 1; row < Form1->Watches().RowCount(); ++row) {
        // The description cell's right end, clear of its text.
        const QRect cell =
            grid->visualRect(Form1->Watches().index(row - 1, WatchList::DescriptionColumn));
        const QColor colour = shown.pixelColor(QPoint(cell.right() - 2, cell.center().y()) * ratio);
        // A colour equally far from both counts as not highlighted.
        if (distance(colour, highlight) < distance(colour, base))
            rows.append(row);
    }
    return rows;
}
