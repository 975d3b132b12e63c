// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QIcon>
#include <QList>

// The rows of a folder browser's list: the open folder's ancestors from the
// root down to the folder itself, then its subfolders (hidden ones too),
// sorted as a file manager sorts names (case aside, numbers by value).
// Paths are the system's bytes; names are decoded only for display.
class FolderListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        DepthRole = Qt::UserRole,
        PathRole
    };

    explicit FolderListModel(QObject* parent = nullptr);

    // Makes `path` (absolute) the open folder. False, leaving the list as it
    // was, when the folder cannot be read.
    bool Open(const QByteArray& path);
    QByteArray OpenPath() const { return openPath_; }

    // The row of the open folder itself.
    int OpenRow() const { return int(ancestors_.size()) - 1; }
    // The folder that row `row` stands for.
    QByteArray PathAt(int row) const;

    void setIcons(const QIcon& open, const QIcon& closed);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QByteArray openPath_;
    QList<QByteArray> ancestors_; // paths, the root first
    QList<QByteArray> children_;  // names
    QIcon openIcon_;
    QIcon closedIcon_;
};
