// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FakeFileManager.h"
#include "PrivateBus.h"
#include "RunningProgram.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QUrl>

// The real program, made anew for every test function, with the desktop's
// file manager replaced by a list of the folders it was asked to open: a
// fake org.freedesktop.FileManager1 on a private bus. Test classes of the
// main window derive from it: its init() and cleanup() run around each of
// their test functions.
class MainWindowFixture : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's default opener of folders, which the
    // program uses only where no file manager answers.
    void openUrl(const QUrl& url) { openedByDefault.append(url); }

private slots:
    void init();
    void cleanup();

protected:
    // The program on folders A, B, C of 1, 2 and 3 files of 10 bytes.
    void StartOnThreeFolders();

    std::unique_ptr<RunningProgram> program_;
    QList<QUrl> opened;
    QList<QUrl> openedByDefault;

private:
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakeFileManager> fileManager_;
};
