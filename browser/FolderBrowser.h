// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

class DriveChooser;
class FolderList;
class PathLabel;

// Ties a volume chooser, a folder list and a path label into one folder
// browser: opening a folder shows its path and its volume; choosing a volume
// goes back to the folder last open on it (its root the first time). The
// browser never changes the process's current directory.
class FolderBrowser : public QObject
{
    Q_OBJECT

public:
    FolderBrowser(DriveChooser* drives, FolderList* folders, PathLabel* label,
                  QObject* parent = nullptr);

    // Makes the three controls on `dialog` at the browser's usual places
    // (the chooser above the list at the left, the path label to their
    // right, `labelWidth` wide) and ties them together.
    static FolderBrowser* Build(QWidget* dialog, const char* labelName, int labelWidth,
                                DriveChooser*& drives, FolderList*& folders, PathLabel*& label);

    // False, leaving the browser where it was, when `path` cannot be read.
    bool OpenFolder(const QByteArray& path);
    QByteArray OpenPath() const;

private:
    void FolderOpened(const QByteArray& path);
    void VolumeChosen(const QByteArray& root);

    DriveChooser* drives_;
    FolderList* folders_;
    PathLabel* label_;
    QHash<QByteArray, QByteArray> lastFolderOnVolume_;
    QByteArray volume_;
};
