// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CellToolTip.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>

CellToolTip::CellToolTip(QAbstractItemView* view, int identityColumn)
    : QObject(view), view_(view), viewport_(view->viewport()), identityColumn_(identityColumn)
{
    viewport_->installEventFilter(this);
    // Queued: the view lays itself out after the model's change first.
    const auto follow = [this] {
        if (showing_)
            QMetaObject::invokeMethod(this, &CellToolTip::Follow, Qt::QueuedConnection);
    };
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::dataChanged, this, follow);
    connect(model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, follow);
    connect(model, &QAbstractItemModel::modelReset, this, follow);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    if (auto* table = qobject_cast<QTableView*>(view))
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, follow);
}

bool CellToolTip::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with the viewport kept: while the view is destroyed, its
    // viewport still sees events, and the view is no longer one to ask.
    if (event->type() == QEvent::ToolTip && watched == viewport_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        Show(help->pos(), help->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QVariant CellToolTip::Identity(const QModelIndex& index) const
{
    return index.siblingAtColumn(identityColumn_).data(Qt::DisplayRole);
}

void CellToolTip::Show(const QPoint& pos, const QPoint& globalPos)
{
    const QModelIndex index = view_->indexAt(pos);
    const QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) {
        Forget();
        QToolTip::hideText();
        return;
    }
    // Bound to the cell: the tip goes when the pointer leaves it.
    QToolTip::showText(globalPos, text, viewport_, view_->visualRect(index));
    showing_ = true;
    pos_ = pos;
    globalPos_ = globalPos;
    row_ = index.row();
    column_ = index.column();
    identity_ = Identity(index);
    text_ = text;
}

void CellToolTip::Follow()
{
    // Gone by itself (the pointer moved, a key was pressed, its time ran
    // out), or another widget's tip in its place.
    if (!showing_ || !QToolTip::isVisible() || QToolTip::text() != text_) {
        Forget();
        return;
    }
    const QModelIndex index = view_->indexAt(pos_);
    if (!index.isValid() || index.row() != row_ || index.column() != column_ ||
        Identity(index) != identity_) {
        Forget();
        QToolTip::hideText();
        return;
    }
    if (index.data(Qt::ToolTipRole).toString() != text_)
        Show(pos_, globalPos_);
}

void CellToolTip::Forget()
{
    showing_ = false;
    text_.clear();
}
