// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/Scheduler.h"

#include "core/MainWindowPort.h"
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/WatchCounter.h"
#include "platform/Timer.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

#include <QScopeGuard>

Scheduler::Scheduler(Timer& timer1, WatchList& watches, WatchCounter& counter,
                     MainWindowPort& window)
    : timer1_(timer1), watches_(watches), counter_(counter), window_(window)
{
    watchAdded_ = QObject::connect(&watches_, &WatchList::watchAdded, &timer1_, [this] {
        if (timer1_.Enabled())
            timer1_.setInterval(ProgramState::PromptPassMs);
    });
}

Scheduler::~Scheduler()
{
    QObject::disconnect(watchAdded_);
}

void Scheduler::CountPass()
{
    if (passRunning_)
        return;
    passRunning_ = true;
    const auto done = qScopeGuard([this] {
        passRunning_ = false;
        counter_.setFullWalk(false);
    });

    timer1_.setEnabled(false);
    State.AbortScan = false;
    passCounts_.clear();
    try {
        do {
            Sweep();
        } while (timer1_.Tag() != 0);
        if (State.PendingRemoveRow >= 0)
            RemoveWatch();
        if (State.PendingUndoSteps > 0)
            UndoChanges();
        if (State.PendingEditRow >= 0)
            window_.EditWatchRow();
    } catch (...) {
        Rearm();
        RecordPass();
        throw;
    }
    Rearm();
    RecordPass();
}

void Scheduler::RecordPass()
{
    QList<WatchCount> counts;
    counts.reserve(qsizetype(passCounts_.size()));
    for (auto& [row, count] : passCounts_)
        counts.append(std::move(count));
    passCounts_.clear();
    if (passRecorder_)
        passRecorder_(counts);
}

void Scheduler::Finished(int row, WatchCount count)
{
    watches_.setCount(row, count);
    passCounts_[row] = std::move(count);
}

void Scheduler::RemoveWatch()
{
    const bool wasEnabled = timer1_.Enabled();
    timer1_.setEnabled(false);
    window_.Undo().RemoveWatchRow(watches_, State.PendingRemoveRow);
    // The row is gone whether or not the file can be written, so the request
    // is settled either way: left open, it would remove another watch at the
    // end of the next count pass.
    const auto settle = qScopeGuard([&] {
        State.PendingRemoveRow = -1;
        window_.setRemoveEnabled(true);
        timer1_.setEnabled(wasEnabled);
    });
    window_.SaveSettings();
}

void Scheduler::UndoChanges()
{
    const bool wasEnabled = timer1_.Enabled();
    timer1_.setEnabled(false);
    const int steps = std::exchange(State.PendingUndoSteps, 0);
    for (int step = 0; step < steps; ++step)
        window_.Undo().Undo(watches_);
    // As after a removal, the watches stay restored whether or not the file
    // can be written.
    const auto settle = qScopeGuard([&] {
        timer1_.setEnabled(wasEnabled);
        if (wasEnabled)
            timer1_.setInterval(ProgramState::PromptPassMs);
    });
    window_.SaveSettings();
}

void Scheduler::Sweep()
{
    timer1_.setTag(0);
    // A walk in full that Count now asked for holds for every sweep of the
    // pass: a dialog that restarts the sweep does not cancel it.
    if (std::exchange(fullWalkRequested_, false))
        counter_.setFullWalk(true);
    counter_.Expect(WatchedFolders());
    // WatchCount is read afresh for every watch: folders dropped during the
    // sweep are counted in it.
    for (int row = 1; row <= watches_.WatchCount(); ++row)
        CountWatch(row);
    counter_.Scan().ShowSpinner(QString());
    State.AbortScan = false;
    // Trees of folders no longer watched are dropped with their watches.
    QByteArrayList watched;
    for (int row = 1; row <= watches_.WatchCount(); ++row)
        watched.append(watches_.Row(row).FolderPath);
    counter_.ForgetAllBut(watched);
}

QList<WatchCounter::Folder> Scheduler::WatchedFolders() const
{
    QList<WatchCounter::Folder> folders;
    for (int row = 1; row <= watches_.WatchCount(); ++row)
        folders.append(Folder(row));
    return folders;
}

WatchCounter::Folder Scheduler::Folder(int row) const
{
    const Watch& watch = watches_.Row(row);
    return {.Path = watch.FolderPath,
            .Description = watch.Description,
            .Exclusions = exclusionsOf_ ? exclusionsOf_(watch.FolderPath) : ExclusionRules()};
}

void Scheduler::CountWatch(int row)
{
    // Copies: rows may be appended while the count lets events run.
    const WatchCounter::Folder folder = Folder(row);
    const QByteArray previous = watches_.Row(row).SizeText;
    const WatchCounter::Result result =
        counter_.Count(folder, [&] { watches_.setSizeText(row, '(' + previous + ")..."); });
    watches_.setSizeText(row, WatchCounter::SizeText(result, previous));
    switch (result.State) {
    case WatchCounter::Status::Counted:
        Finished(row, result.Count);
        break;
    case WatchCounter::Status::OutOfDescriptors:
        // Counted again at the next pass, which comes soon (see Rearm).
        watches_.setCountRetried(row);
        break;
    case WatchCounter::Status::Stopped:
        break;
    case WatchCounter::Status::NotFound:
    case WatchCounter::Status::NotAFolder:
    case WatchCounter::Status::NameTooLong:
    case WatchCounter::Status::NoAccess:
        watches_.ForgetCount(row);
        break;
    }
}

void Scheduler::Rearm()
{
    quint32 interval = quint32(State.CountInterval) * 1000;
    // An interval of 0 stays: such a list is counted only when asked.
    if (interval > RetryAfterMs) {
        for (int row = 1; row <= watches_.WatchCount(); ++row) {
            if (watches_.CountRetried(row)) {
                interval = RetryAfterMs;
                break;
            }
        }
    }
    timer1_.setInterval(interval);
    timer1_.setEnabled(true);
}

void Scheduler::CountNow()
{
    fullWalkRequested_ = true;
    BringPassForward();
}

void Scheduler::BringPassForward()
{
    if (timer1_.Enabled()) {
        timer1_.setInterval(ProgramState::PromptPassMs);
    } else {
        timer1_.setTag(1);
        State.AbortScan = true;
    }
}

void Scheduler::RequestRemove(int selectedRow)
{
    Request(selectedRow, State.PendingRemoveRow, &MainWindowPort::setRemoveEnabled,
            [this] { RemoveWatch(); });
}

void Scheduler::RequestEdit(int selectedRow)
{
    Request(selectedRow, State.PendingEditRow, &MainWindowPort::setEditEnabled,
            [this] { window_.EditWatchRow(); });
}

void Scheduler::RequestUndo()
{
    if (!window_.Undo().CanUndo())
        return;
    ++State.PendingUndoSteps;
    if (timer1_.Enabled())
        UndoChanges();
    else
        State.AbortScan = true;
}

void Scheduler::Request(int selectedRow, qint32& pending,
                        void (MainWindowPort::*setButtonEnabled)(bool),
                        const std::function<void()>& carryOut)
{
    if (selectedRow < 1 || watches_.WatchCount() <= 0)
        return;
    (window_.*setButtonEnabled)(false);
    pending = selectedRow;
    if (timer1_.Enabled())
        carryOut();
    else
        State.AbortScan = true;
}
