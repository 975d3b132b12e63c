// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "watchlist/ChangeMark.h"
#include "watchlist/Watch.h"

#include <optional>
#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

// The list of watches, shown by the main window's grid. Rows are numbered as
// the grid numbers them: row 0 is the header, rows 1 to WatchCount() are the
// watches in the order they were added. An empty list still has one blank
// row 1, which is not a watch; the grid therefore always has two rows or more.
//
// The Qt model's row i is grid row i + 1 (the header is not a model row).
//
// A model only: when to count and when to save belong to the commands that
// change it (the window and the Scheduler).
class WatchList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        DescriptionColumn,
        SizeColumn,
        PathColumn,
        ExtraColumn,
        ColumnCount
    };

    // What the size cell draws beside its text.
    enum Role
    {
        // int: -1, 0 or +1, the sign of the row's held ChangeMark; 0 when
        // it holds none (after the first count too).
        ChangeRole = Qt::UserRole + 1,
        // bool: the last count missed folders that could not be read.
        PartialRole,
    };

    explicit WatchList(QObject* parent = nullptr);

    qint32 WatchCount() const { return watchCount_; }
    // The grid's row count, header included.
    int RowCount() const { return int(rows_.size()) + 1; }

    // Grid row `row`, from 1 to RowCount() - 1.
    const Watch& Row(int row) const;
    void setDescription(int row, const QByteArray& text);
    void setSizeText(int row, const QByteArray& text);
    // A folder path other than the row's drops what its counts found.
    void setFolderPath(int row, const QByteArray& path);

    // What the last finished count of row `row` found; the count before it
    // stays as the previous one, which the change is measured from. Kept
    // with the row, never in the settings file. A total other than the last
    // one leaves a ChangeMark, held by the WallClock. A count made with
    // other exclusion patterns than the last starts afresh, with no mark.
    void setCount(int row, const ::WatchCount& count);
    // The row's change mark while it is held.
    std::optional<ChangeMark> HeldMark(int row) const;
    // Drops what the row's counts found: its folder is missing or unreadable.
    void ForgetCount(int row);
    // The row's count could not be made for want of descriptors and waits
    // for another pass; its last count, if any, stays. Until the next
    // setCount or ForgetCount, the tooltip says so.
    void setCountRetried(int row);
    bool CountRetried(int row) const;
    // The row's last finished count, if any.
    const std::optional<::WatchCount>& LastCount(int row) const;

    void setHeaderText(int column, const QString& text);

    // Appends a watch; its size text is FirstSizeText(path). Emits watchAdded.
    void AddWatchRow(const QByteArray& path, const QByteArray& description,
                     const QByteArray& extra);
    // The same at grid row `row`, from 1 to WatchCount() + 1: the watch in
    // that row and those after it move down one row each.
    void InsertWatchRow(int row, const QByteArray& path, const QByteArray& description,
                        const QByteArray& extra);
    // The size text of a watch not counted yet: "---" when `path` names an
    // existing folder, "Not found!" otherwise.
    static QByteArray FirstSizeText(const QByteArray& path);

    // Removes the watch in grid row `row`, from 1 to WatchCount(). Later
    // watches move up one row each, so a selection keeps its row number.
    void RemoveWatchRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void watchAdded();

private:
    // What a row's counts found, beside the row.
    struct Counted
    {
        std::optional<::WatchCount> last;
        std::optional<qint64> previousTotal;
        QDateTime previousFinished;
        std::optional<ChangeMark> mark;
        bool retried = false;
    };

    static QVariant SizeCellToolTip(const Counted& counted);
    static std::optional<ChangeMark> Held(const Counted& counted);
    // Drops the marks held long enough and wakes again for the next one.
    void ExpireMarks();
    Watch& RowRef(int row);
    void rowChanged(int row);
    void cellChanged(int row, Column column);
    void countChanged(int row);

    QList<Watch> rows_{Watch{}};
    // Row for row with rows_.
    QList<Counted> counted_{Counted{}};
    qint32 watchCount_ = 0;
    QString headerTexts_[ColumnCount];
    QTimer markExpiry_;
};
