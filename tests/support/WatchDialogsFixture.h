// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunningProgram.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QObject>
#include <QString>

class FolderList;
class QPushButton;

// The real program on folders A, B and C of one 10-byte file each, made
// anew for every test function, with the Add and Edit commands run under a
// dialog driver. Test classes of the Add and Edit dialogs derive from it:
// its init() and cleanup() run around each of their test functions.
class WatchDialogsFixture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // Runs the Add command with `script` driving the dialog.
    void Add(const std::function<void()>& script);
    // Runs the Edit command on the selected row with `script` driving it.
    void Edit(const std::function<void()>& script);

    // Opens the entry named `name` of a dialog's folder list by double-clicking it.
    static void OpenEntry(FolderList* list, const QString& name);
    // The text of the Add dialog's pending list at `row` (from 1), `column`.
    static QString Cell(int row, int column);
    static void SelectPendingRow(int row);
    static void Click(QPushButton* button);

    std::unique_ptr<RunningProgram> program_;
    // The process's current directory when the program started.
    QByteArray start_;
};
