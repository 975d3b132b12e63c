#pragma once

#include "watchlist/Watch.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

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

    explicit WatchList(QObject* parent = nullptr);

    qint32 WatchCount() const { return watchCount_; }
    // The grid's row count, header included.
    int RowCount() const { return int(rows_.size()) + 1; }

    // Grid row `row`, from 1 to RowCount() - 1.
    const Watch& Row(int row) const;
    void setDescription(int row, const QByteArray& text);
    void setSizeText(int row, const QByteArray& text);
    void setFolderPath(int row, const QByteArray& path);

    void setHeaderText(int column, const QString& text);

    // Appends a watch; its size text is "---" when `path` names an existing
    // folder, "Not found!" otherwise. Emits watchAdded.
    void AddWatchRow(const QByteArray& path, const QByteArray& description,
                     const QByteArray& extra);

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
    Watch& RowRef(int row);
    void rowChanged(int row);
    void cellChanged(int row, Column column);

    QList<Watch> rows_{Watch{}};
    qint32 watchCount_ = 0;
    QString headerTexts_[ColumnCount];
};
