// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/FolderScan.h"
#include "counting/Scheduler.h"
#include "counting/WatchCounter.h"
#include "platform/MessagePump.h"
#include "support/FakeWindow.h"
#include "support/RunningProgram.h"
#include "walk/FolderEnumerator.h"

#include <memory>

class ChangeTracker;
#include <QFile>

// The count pass of a window without widgets, over watches of the test's
// making, counted with a real enumeration and the pump running after every
// entry. Needs no display, so it can run as another user.
struct PassWithoutWindow
{
    // With a `changeTracker`, passes after a watch's first ask it first.
    explicit PassWithoutWindow(std::unique_ptr<FolderEnumerator> enumeration,
                               ChangeTracker* changeTracker = nullptr)
        : enumerator(std::move(enumeration)), tracker(changeTracker)
    {}

    void Watch(const QString& path)
    {
        window.watches.AddWatchRow(QFile::encodeName(path), "", "");
        log.texts.clear();
    }

    FakeWindow window;
    std::unique_ptr<FolderEnumerator> enumerator;
    MessagePump pump{0};
    FolderScan scan{*enumerator, pump, [](const QString&) {}};
    ChangeTracker* tracker;
    WatchCounter counter{scan, tracker};
    Scheduler scheduler{window.timer1, window.watches, counter, window};
    SizeLog log{window.watches};
};
