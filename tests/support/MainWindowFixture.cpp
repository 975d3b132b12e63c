// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include <QDesktopServices>
#include <QtTest>

// Gives each test function a new program and an empty list, and takes the process-wide URL handler
// back before the program is destroyed.
void MainWindowFixture::init()
{
    program_ = std::make_unique<RunningProgram>();
    opened.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void MainWindowFixture::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    program_.reset();
}

void MainWindowFixture::StartOnThreeFolders()
{
    program_->Folder("A", 1, 10);
    program_->Folder("B", 2, 10);
    program_->Folder("C", 3, 10);
    program_->Start({"A", "B", "C"});
    // Returns once row 3 has logged its second size text.
    QTRY_COMPARE(program_->log->texts[3].size(), 2);
}
