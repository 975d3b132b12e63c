// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchlist/WatchListUndo.h"

#include "watchlist/WatchList.h"

// Keeps each removal or edit as a step holding the old watch, and Undo applies the newest step in
// reverse. RemoveWatchRow does the removal itself, while Edited is called after the edit is made.
// Both hand their step to Keep, which bounds the list.
WatchListUndo::WatchListUndo(QObject* parent) : QObject(parent) {}

void WatchListUndo::RemoveWatchRow(WatchList& watches, int row)
{
    const Watch removed = watches.Row(row);
    watches.RemoveWatchRow(row);
    Keep({.kind = Kind::Remove, .row = row, .before = removed, .name = removed.Name()});
}

void WatchListUndo::Edited(const WatchList& watches, int row, const Watch& before)
{
    const Watch& after = watches.Row(row);
    if (after.FolderPath == before.FolderPath && after.Description == before.Description)
        return;
    Keep({.kind = Kind::Edit, .row = row, .before = before, .name = after.Name()});
}

void WatchListUndo::Keep(Step step)
{
    if (steps_.size() == Depth)
        steps_.removeFirst();
    steps_.append(std::move(step));
    emit changed();
}

int WatchListUndo::Undo(WatchList& watches)
{
    if (steps_.isEmpty())
        return 0;
    const Step step = steps_.takeLast();
    const Watch& before = step.before;
    // Stays 0 when an edited row is past the end: the step is still used up, but restored() is not
    // emitted.
    int row = 0;
    if (step.kind == Kind::Remove) {
        // A watch removed from row 5 goes in at row 3 when 2 are left.
        row = qMin(step.row, watches.WatchCount() + 1);
        watches.InsertWatchRow(row, before.FolderPath, before.Description, before.Extra);
    } else if (step.row <= watches.WatchCount()) {
        row = step.row;
        // Must be compared before setFolderPath overwrites the current path.
        const bool moved = watches.Row(row).FolderPath != before.FolderPath;
        watches.setDescription(row, before.Description);
        watches.setFolderPath(row, before.FolderPath);
        if (moved)
            watches.setSizeText(row, WatchList::FirstSizeText(before.FolderPath));
    }
    emit changed();
    if (row > 0)
        emit restored(row);
    return row;
}
