// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/CountEngine.h"

#include "core/MainWindowPort.h"
#include "counting/WatchCounter.h"
#include "tracking/ChangeTracker.h"
#include "walk/FolderEnumerator.h"

// Wires scan, counter and scheduler into a chain of references, each part using the one before it.
// The tracker is created first, since the counter takes its pointer, and it outlives every change
// of enumerator.
CountEngine::CountEngine(Timer& timer1, MainWindowPort& window,
                         FolderScan::SpinnerDisplay showSpinner, Scheduler::PassRecorder recorder)
    : timer1_(timer1), window_(window), showSpinner_(std::move(showSpinner)),
      recorder_(std::move(recorder))
{
    if (ChangeTracker::WantedByEnvironment())
        tracker_ = std::make_unique<ChangeTracker>();
    UseFolderEnumerator(CreateFolderEnumerator());
}

// Out of line: the members held by unique_ptr are complete only here.
CountEngine::~CountEngine() = default;

void CountEngine::UseFolderEnumerator(std::unique_ptr<FolderEnumerator> enumerator)
{
    // Users go before what they use: the old scan refers to the enumerator that the assignment
    // below destroys.
    scheduler_.reset();
    counter_.reset();
    scan_.reset();
    enumerator_ = std::move(enumerator);
    scan_ = std::make_unique<FolderScan>(*enumerator_, pump_, showSpinner_);
    counter_ = std::make_unique<WatchCounter>(*scan_, tracker_.get());
    scheduler_ = std::make_unique<Scheduler>(timer1_, window_.Watches(), *counter_, window_);
    scheduler_->setPassRecorder(recorder_);
}

void CountEngine::RequestStop()
{
    if (tracker_)
        tracker_->RequestStop();
}

bool CountEngine::Stop(std::chrono::milliseconds bound)
{
    // Without a tracker there is no thread to wait for, so the stop counts as done.
    return !tracker_ || tracker_->Stop(bound);
}
