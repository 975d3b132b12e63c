// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/Scheduler.h"

#include "core/MainWindowPort.h"
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/FormatTotal.h"
#include "platform/FileSystem.h"
#include "platform/Timer.h"
#include "platform/WallClock.h"
#include "tracking/ChangeTracker.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

QByteArray WithSeparator(QByteArray path)
{
    const char separator = QDir::separator().toLatin1();
    if (!path.endsWith(separator))
        path.append(separator);
    return path;
}

} // namespace

Scheduler::Scheduler(Timer& timer1, WatchList& watches, FolderScan& scan, MainWindowPort& window,
                     ChangeTracker* tracker)
    : timer1_(timer1), watches_(watches), scan_(scan), window_(window), tracker_(tracker)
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
        fullSweep_ = false;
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

void Scheduler::Finished(int row, qint64 total, const TreeFindings& findings, bool full,
                         qint64 durationMs)
{
    static_assert(TreeFindings::Kept == WatchCount::UnreadableKept);
    const Watch& watch = watches_.Row(row);
    WatchCount count;
    count.FolderPath = watch.FolderPath;
    count.Description = watch.Description;
    count.Total = total;
    count.Entries = findings.entries;
    count.UnreadableFolders = findings.unreadableFolders;
    count.FirstUnreadable = findings.firstUnreadable;
    count.Full = full;
    count.Finished = WallClock::Now();
    count.DurationMs = durationMs;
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
        fullSweep_ = true;
    scan_.Expect(RootsToWalk());
    // WatchCount is read afresh for every watch: folders dropped during the
    // sweep are counted in it.
    for (int row = 1; row <= watches_.WatchCount(); ++row)
        CountWatch(row);
    scan_.ShowSpinner(QString());
    State.AbortScan = false;
    ForgetUnwatched();
}

QByteArrayList Scheduler::RootsToWalk() const
{
    QByteArrayList roots;
    for (int row = 1; row <= watches_.WatchCount(); ++row) {
        const QByteArray& path = watches_.Row(row).FolderPath;
        if (path.isEmpty())
            continue;
        QByteArray root = WithSeparator(path);
        if (Walks(root))
            roots.append(std::move(root));
    }
    return roots;
}

bool Scheduler::Walks(const QByteArray& root) const
{
    return !tracker_ || fullSweep_ || !tracker_->Ready(root);
}

void Scheduler::CountWatch(int row)
{
    const QByteArray path = watches_.Row(row).FolderPath;
    if (!FileSystem::DirectoryExists(path)) {
        watches_.setSizeText(row, ProgramState::NotFoundText);
        watches_.ForgetCount(row);
        return;
    }
    const QByteArray previous = watches_.Row(row).SizeText;
    watches_.setSizeText(row, '(' + previous + ")...");
    const QByteArray root = WithSeparator(path);
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    if (const std::optional<ChangeTracker::Count> count = TrackedCount(root, stopped)) {
        watches_.setSizeText(row, FormatTotal(count->total));
        Finished(row, count->total, count->findings, false, clock.elapsed());
        return;
    }
    if (stopped) {
        watches_.setSizeText(row, previous);
        return;
    }
    qint64 total = 0;
    const FolderEnumerator::RootOpening opening = scan_.CountFolder(root, total);
    watches_.setSizeText(row, SizeText(opening, total, previous));
    if (State.StopRequested() || opening == FolderEnumerator::RootOpening::GivenUp)
        return;
    if (opening == FolderEnumerator::RootOpening::OutOfDescriptors) {
        // Counted again at the next pass, which comes soon (see Rearm).
        watches_.setCountRetried(row);
        return;
    }
    if (opening != FolderEnumerator::RootOpening::Opened) {
        watches_.ForgetCount(row);
        return;
    }
    Finished(row, total, scan_.Findings(), true, clock.elapsed());
    HandOver(root);
}

std::optional<ChangeTracker::Count> Scheduler::TrackedCount(const QByteArray& root, bool& stopped)
{
    if (Walks(root))
        return std::nullopt;
    if (State.StopRequested()) {
        stopped = true;
        return std::nullopt;
    }
    tracker_->setWaitHandler([this] { return scan_.KeepWindowServed(); });
    const auto unset = qScopeGuard([this] { tracker_->setWaitHandler({}); });
    std::optional<ChangeTracker::Count> count = tracker_->UpdateCount(root);
    // A stop during the wait leaves what was known, as a stopped walk does.
    stopped = State.StopRequested();
    if (stopped)
        return std::nullopt;
    return count;
}

void Scheduler::HandOver(const QByteArray& root)
{
    if (!tracker_)
        return;
    // An existing tree is built anew after a walk asked for in full; a new
    // one is built the first time.
    if (fullSweep_)
        tracker_->Invalidate(root);
    tracker_->Track(root);
    tracked_.insert(root);
}

void Scheduler::ForgetUnwatched()
{
    if (!tracker_ || tracked_.empty())
        return;
    std::set<QByteArray> watched;
    for (int row = 1; row <= watches_.WatchCount(); ++row)
        watched.insert(WithSeparator(watches_.Row(row).FolderPath));
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (watched.contains(*it)) {
            ++it;
        } else {
            tracker_->Forget(*it);
            it = tracked_.erase(it);
        }
    }
}

QByteArray Scheduler::SizeText(FolderEnumerator::RootOpening opening, qint64 total,
                               const QByteArray& previous)
{
    using RootOpening = FolderEnumerator::RootOpening;
    // A walk that was stopped, even while it waited to open the folder, or
    // one that could not open a folder for want of descriptors, leaves what
    // was known before.
    if (State.StopRequested() || opening == RootOpening::GivenUp ||
        opening == RootOpening::OutOfDescriptors)
        return previous;
    // The folder went away after it was seen.
    if (opening == RootOpening::NotFound)
        return ProgramState::NotFoundText;
    // A folder that cannot be read is not an empty one.
    if (opening == RootOpening::NoAccess)
        return ProgramState::NoAccessText;
    return FormatTotal(total);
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
