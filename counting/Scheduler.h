// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "counting/WatchCounter.h"

#include <functional>
#include <map>
#include <QList>
#include <QMetaObject>

class MainWindowPort;
class Timer;
class WatchList;

// The program's periodic job and its timing. Timer1 drives the count pass;
// the pass walks every watch's folder and writes the totals into the size
// column, then carries out the removal and the edit that waited for it, and
// re-arms the timer so that the interval runs from the end of one pass to
// the start of the next.
//
// Each watch is counted by a WatchCounter, which asks the change tracker
// when it can answer and walks in full otherwise. Count now always walks in
// full: it is what a user presses when a number is in doubt.
class Scheduler
{
public:
    // While idle, a watch added to `watches` brings the next pass forward to
    // PromptPassMs, so a new folder is counted almost at once.
    Scheduler(Timer& timer1, WatchList& watches, WatchCounter& counter, MainWindowPort& window);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Timer1's handler. If an error escapes it (a failed save of a waiting
    // removal, say), the timer is re-armed before the error goes on to be
    // shown, so counting never stops for good.
    void CountPass();

    // A count that could not open a folder for want of descriptors keeps the
    // text shown before, is neither kept nor recorded, and is made again by
    // the next pass, which comes this soon (or at the interval, when that is
    // shorter): the descriptors held by other programs, or by a walk on
    // another thread, are given back in their own time, which a retry in
    // the same pass would hardly wait for, and a pass that waited for them
    // would hold up every other watch.
    static constexpr quint32 RetryAfterMs = 10000;

    // The Count now command: a pass almost at once when idle; during a pass,
    // the walk stops and a new sweep counts every watch from the first.
    void CountNow();
    // The same without the walk in full: the watches whose options changed
    // are counted anew at once, the others answered as usual.
    void BringPassForward();

    // The Remove and Edit commands on grid row `selectedRow`. Removing or
    // editing shifts or rewrites rows, which a running pass addresses by
    // number: when idle they run at once; during a pass the request is
    // recorded, its button disabled and the walk stopped, and the pass
    // carries it out after its last sweep, removal first. A repeated request
    // takes the newer row.
    void RequestRemove(int selectedRow);
    void RequestEdit(int selectedRow);
    // The Undo command: takes back the newest removal or edit kept by the
    // window's WatchListUndo, and saves. When idle it runs at once and the
    // restored watch is counted almost at once; during a pass the walk
    // stops and the pass takes back one step for each request once its
    // waiting removal has run, before its waiting edit: a removal that
    // waited is done, an edit that waits for its dialog is not.
    void RequestUndo();

    // Called once at the end of every pass with the watches whose count
    // finished in it (none stopped, missing or unreadable), in row order; a
    // watch counted again in a restarted sweep only with its last count. It
    // is called when an error escapes the pass too, once the timer is
    // re-armed: the counts that finished are as good either way.
    using PassRecorder = std::function<void(const QList<WatchCount>&)>;
    void setPassRecorder(PassRecorder recorder) { passRecorder_ = std::move(recorder); }

    // What each watch leaves out of its count, by its folder path, as the
    // watches' options say; none when unset.
    using ExclusionsOf = std::function<ExclusionRules(const QByteArray& folderPath)>;
    void setExclusionsOf(ExclusionsOf exclusionsOf) { exclusionsOf_ = std::move(exclusionsOf); }

private:
    // A removal or edit: carried out now when idle; during a pass recorded
    // in `pending` for the pass to carry out, its button disabled meanwhile.
    void Request(int selectedRow, qint32& pending, void (MainWindowPort::*setButtonEnabled)(bool),
                 const std::function<void()>& carryOut);
    // Removes the watch in row State.PendingRemoveRow and saves; then clears
    // PendingRemoveRow, enables Remove again and gives Timer1 back its enabled
    // state (restarting an idle countdown). A failed save still settles the
    // request before its error escapes.
    void RemoveWatch();
    // Takes back State.PendingUndoSteps steps and saves; then clears it and
    // gives Timer1 back its enabled state, with a prompt pass when idle.
    void UndoChanges();
    void Sweep();
    // The watches to count, in row order.
    QList<WatchCounter::Folder> WatchedFolders() const;
    // The watch of row `row` as the counter takes it: its folder, its
    // description and what it leaves out.
    WatchCounter::Folder Folder(int row) const;
    void CountWatch(int row);
    // A count of row `row` that finished: kept with the row and for the
    // pass recorder.
    void Finished(int row, WatchCount count);
    void RecordPass();
    void Rearm();

    Timer& timer1_;
    WatchList& watches_;
    WatchCounter& counter_;
    MainWindowPort& window_;
    // Count now asked for a sweep that walks every tree in full.
    bool fullWalkRequested_ = false;
    PassRecorder passRecorder_;
    ExclusionsOf exclusionsOf_;
    // The counts finished in the pass under way, by row: rows keep their
    // numbers while sweeps run (removals and edits wait for the end).
    std::map<int, WatchCount> passCounts_;
    QMetaObject::Connection watchAdded_;
    // Restarting the timer from inside a nested event loop would run the
    // handler again inside itself.
    bool passRunning_ = false;
};
