// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InstanceLock.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArrayList>
#include <QString>

class HandOverServer;

// One window per settings file. The first start on a list takes its lock
// (in the runtime folder, named after the file) before the file is read;
// a later start on the same list hands its folders to that window, which
// adds them as dropped folders and comes to the front, and ends.
class SingleWindow
{
public:
    enum class Claim
    {
        Ours,       // this process opens the window
        HandedOver, // the open window has the folders
        NoAnswer,   // a window has the list but does not answer (said on `err`)
        WindowOpen  // a window has the list and was not to be asked
    };

    explicit SingleWindow(const QString& settingsFile);
    ~SingleWindow();

    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

    // Takes the list, or hands `folders()` (asked for only then) to the
    // window that has it, waiting for one that is still starting. With
    // `handOver` false a window open on the list is not asked. What goes wrong is said on `err`.
    // When the lock cannot be had at all (no trusted runtime folder), `err` says so and the window
    // opens, as it did before it was kept to one.
    Claim Take(const std::function<QByteArrayList()>& folders, bool handOver, FILE* err);

    // Once the main window exists and holds its list: each later start's
    // folders are added to it as the command line's are, and the window is
    // raised.
    void Serve(FILE* err);

private:
    QString SocketPath() const;
    Claim NoAnswer(FILE* err) const;

    QString settingsFile_; // as shown in messages
    QString folder_;       // the runtime folder; empty when there is none to trust
    QString why_;          // why there is none
    QString name_;
    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<HandOverServer> server_;
};
