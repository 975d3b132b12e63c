// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include "shell/FileManager.h"

#include <QDesktopServices>
#include <QtTest>

// Sets up and tears down the surroundings of each test: the program object, a private bus with a
// fake file manager on it, and a handler for file URLs. The program and the fake use separate
// connections to that one bus.
void MainWindowFixture::init()
{
    static int connections = 0;
    // connectToBus hands back the existing connection for a name already in use, so the names
    // change with each test: program-1, then program-2.
    ++connections;
    program_ = std::make_unique<RunningProgram>();
    opened.clear();
    openedByDefault.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    bus_ = std::make_unique<PrivateBus>();
    QVERIFY2(bus_->IsRunning(), "dbus-daemon did not start");
    FileManager::UseBus(bus_->Connect(QStringLiteral("program-%1").arg(connections)));
    fileManager_ = std::make_unique<FakeFileManager>(
        bus_->Connect(QStringLiteral("file-manager-%1").arg(connections)));
    QVERIFY(fileManager_->IsRegistered());
    connect(fileManager_.get(), &FakeFileManager::shown, this,
            [this](const QString& uri) { opened.append(QUrl(uri)); });
}

void MainWindowFixture::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The program goes while the bus and the fake still exist, and FileManager leaves the private
    // bus before it ends.
    program_.reset();
    fileManager_.reset();
    FileManager::UseSessionBus();
    bus_.reset();
}

void MainWindowFixture::StartOnThreeFolders()
{
    program_->Folder("A", 1, 10);
    program_->Folder("B", 2, 10);
    program_->Folder("C", 3, 10);
    program_->Start({"A", "B", "C"});
    QTRY_COMPARE(program_->log->texts[3].size(), 2);
}
