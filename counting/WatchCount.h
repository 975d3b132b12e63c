// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"

class FolderTotals;

#include <memory>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QtGlobal>

// What one finished count of one watch found. The grid's size text holds only
// the total; this carries what the tooltip, the change mark and the history
// show beside it.
struct WatchCount
{
    // The watched folder and its description, as the settings file keeps them.
    QByteArray FolderPath;
    QByteArray Description;
    qint64 Total = 0;
    // The space the tree takes on disk, as du -s -B1 -x has it.
    qint64 Allocated = 0;
    // What the count left out: these folders and files add to neither size.
    ExclusionRules Exclusions;
    // Files and folders under the watched folder, itself not included.
    quint64 Entries = 0;
    // Folders inside the tree that could not be read: their contents are
    // missing from Total. The first few of them, as full paths.
    quint32 UnreadableFolders = 0;
    QList<QByteArray> FirstUnreadable;
    // The totals of every folder of the tree, from a walk of it; nothing
    // when the change tracker counted it. Kept with the count, so the next
    // count of the watch replaces them.
    std::shared_ptr<const FolderTotals> Folders;
    // A walk of the whole tree, rather than the change tracker's total.
    bool Full = true;
    // When the count ended (UTC), and how long it took.
    QDateTime Finished;
    qint64 DurationMs = 0;

    static constexpr int UnreadableKept = 5;

    bool Partial() const { return UnreadableFolders > 0; }
};
