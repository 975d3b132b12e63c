// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RunningProgram.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QUrl>

// The real program, made anew for every test function, with the desktop's
// file manager replaced by a list of the folders it was asked to open. Test
// classes of the main window derive from it: its init() and cleanup() run
// around each of their test functions.
class MainWindowFixture : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file manager.
    void openUrl(const QUrl& url) { opened.append(url); }

private slots:
    void init();
    void cleanup();

protected:
    // The program on folders A, B, C of 1, 2 and 3 files of 10 bytes.
    void StartOnThreeFolders();

    std::unique_ptr<RunningProgram> program_;
    QList<QUrl> opened;
};
