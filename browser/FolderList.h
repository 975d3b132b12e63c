// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QListView>

class FolderListModel;

// A folder browser's list: the open folder with its ancestors above it and
// its subfolders below, indented like a tree. Double-click or Enter on an
// entry opens it; a single click only highlights. A folder that cannot be
// read is not opened: the list stays on the last one that could be.
class FolderList : public QListView
{
    Q_OBJECT

public:
    explicit FolderList(QWidget* parent = nullptr);

    bool Open(const QByteArray& path);
    QByteArray OpenPath() const;

    // Opens the entry in row `row`.
    bool OpenRow(int row);

signals:
    void folderOpened(const QByteArray& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FolderListModel* model_;
};
