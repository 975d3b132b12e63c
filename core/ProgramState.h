// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The state that the whole program shares. Everything here lives for the
// whole run and is touched only on the window thread; the flags are plain
// values, not locks, because the count pass runs the other handlers nested
// inside itself rather than beside it.
//
// The number of watches, WatchCount, belongs to the watch list itself
// (WatchList::WatchCount()), so that it can never disagree with the rows.
struct ProgramState
{
    // Seconds from the end of one count pass to the start of the next.
    quint16 CountInterval = 60;
    // Set once when the program starts to close; never cleared.
    bool Closing = false;
    // Asks the running count pass to stop scanning.
    bool AbortScan = false;
    // Whether the walk under way is to stop: the program closes, or a
    // command asked for it.
    bool StopRequested() const { return Closing || AbortScan; }
    // Grid rows (1 = first watch) whose removal or edit waits for the end of
    // the running count pass; -1 means none.
    qint32 PendingRemoveRow = -1;
    qint32 PendingEditRow = -1;
    // Undo steps asked for during the running count pass, which takes them
    // back after its sweeps; 0 means none.
    qint32 PendingUndoSteps = 0;
    // Grid row under the mouse pointer at its last movement over the grid:
    // 0 the header, -1 no cell, and -1 again once the pointer has left the
    // grid or the window.
    qint32 HotRow = -1;
    // Position, 1 to 4, in SpinnerChars of the next spinner character.
    quint8 SpinnerIndex = 1;
    // The process's current directory when the Add and Edit dialogs were
    // created; each dialog puts it back when it closes. Kept as the system's
    // bytes so that a folder name that is not valid UTF-8 survives.
    QByteArray SavedAddDir;
    QByteArray SavedEditDir;

    // The program's name, in the main window's caption and the error box's.
    static constexpr char Title[] = "Bytetally";
    static constexpr char SpinnerChars[] = "\\|/-";
    static constexpr char VersionText[] = " 1.00";
    static constexpr char NotFoundText[] = "Not found!";
    // Size text of a watch whose folder is there but cannot be read.
    static constexpr char NoAccessText[] = "No access!";
    static constexpr char NotCountedText[] = "---";
    // Timer1's interval that makes the next count pass start almost at once.
    static constexpr quint32 PromptPassMs = 10;
    // Smallest outer size to which the user can drag the main window.
    static constexpr int MinTrackWidth = 423;
    static constexpr int MinTrackHeight = 198;
};

extern ProgramState State;
