// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/FolderScan.h"
#include "counting/Scheduler.h"
#include "platform/MessagePump.h"

#include <chrono>
#include <memory>

class ChangeTracker;
class FolderEnumerator;
class MainWindowPort;
class Timer;
class WatchCounter;

// The counting machinery of a window, put together: the platform's folder
// enumeration, the pump that keeps the window served while a walk runs, the
// scan, the change tracker (unless the environment asks for a full walk at
// every pass), the counter of one watch and the scheduler of the passes over
// the window's watches. The window owns it, drives it through Schedule() and
// shows what it writes into the watch list.
class CountEngine
{
public:
    // Counts the watches of `window` at the pace of `timer1`; the spinner's
    // character goes to `showSpinner`, every pass's counts to `recorder`.
    CountEngine(Timer& timer1, MainWindowPort& window, FolderScan::SpinnerDisplay showSpinner,
                Scheduler::PassRecorder recorder);
    // Waits for the tracker's thread however long it takes; Stop first to
    // bound it.
    ~CountEngine();

    CountEngine(const CountEngine&) = delete;
    CountEngine& operator=(const CountEngine&) = delete;

    // The count passes and the commands that wait for them.
    Scheduler& Schedule() { return *scheduler_; }
    // The pump that keeps the window alive during a count.
    MessagePump& Pump() { return pump_; }

    // Counts with `enumerator` from now on (the platform's own from the
    // start; tests give one that hangs). Not during a pass.
    void UseFolderEnumerator(std::unique_ptr<FolderEnumerator> enumerator);

    // At the end of the program: asks the tracker's thread to end, at once.
    void RequestStop();
    // Asks it to end and waits at most `bound`; false while it is still at
    // work (see ChangeTracker::Stop).
    bool Stop(std::chrono::milliseconds bound);

private:
    Timer& timer1_;
    MainWindowPort& window_;
    FolderScan::SpinnerDisplay showSpinner_;
    Scheduler::PassRecorder recorder_;
    // The parts below hold references to the ones above them.
    std::unique_ptr<ChangeTracker> tracker_;
    std::unique_ptr<FolderEnumerator> enumerator_;
    MessagePump pump_;
    std::unique_ptr<FolderScan> scan_;
    std::unique_ptr<WatchCounter> counter_;
    std::unique_ptr<Scheduler> scheduler_;
};
