// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

class QAbstractItemView;
class QWidget;

// The tooltip of a cell of `view`, shown while the pointer rests on the
// cell, stays with that cell while the view changes under a pointer that
// does not move: when the cell's tooltip changes (a count ends), the tip
// shows the new text; when another row comes under the pointer (a row
// above removed, the view scrolled) or the cell has nothing to tell any
// more, the tip goes, as it goes when the pointer leaves the cell. A row
// is told from another by its data in `identityColumn`.
class CellToolTip : public QObject
{
    Q_OBJECT

public:
    CellToolTip(QAbstractItemView* view, int identityColumn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the tip of the cell at `pos` (viewport pixels) at `globalPos`.
    void Show(const QPoint& pos, const QPoint& globalPos);
    // After a change of the view: the tip shown follows its cell, or goes.
    void Follow();
    void Forget();
    QVariant Identity(const QModelIndex& index) const;

    QAbstractItemView* view_;
    QWidget* viewport_;
    int identityColumn_;
    // The tip this shows, while it shows one: where the pointer rests, the
    // cell, its row's identity and the text shown.
    bool showing_ = false;
    QPoint pos_;
    QPoint globalPos_;
    int row_ = -1;
    int column_ = -1;
    QVariant identity_;
    QString text_;
};
