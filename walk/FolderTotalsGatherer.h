// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/FolderTotals.h"

#include <memory>
#include <QByteArrayView>
#include <vector>

// Gathers the totals of every folder as a depth-first walk goes: the walk
// tells it each folder it opens (or fails to enter), each entry of the
// folder on top that is not a folder, with the size and blocks the walk
// counts for the watch's own total, and each close; a folder's figures are
// added to its parent's when it closes. No system call of its own: what it
// adds is what the walk already has. Hard links are the walk's to tell
// apart: a name whose bytes the walk already counted comes with size 0, and
// so counts in the first folder the walk met the file in.
class FolderTotalsGatherer
{
public:
    // A new set, its watched folder opened with `allocated` blocks of its
    // own (FolderEnumerator::FolderAllocated).
    void Begin(qint64 allocated);
    // The walk is about to open the subfolder `name` of the folder on top
    // (told before the opening, which may end the name's life).
    void Open(QByteArrayView name);
    // The opening went through, and the subfolder with `allocated` blocks of
    // its own is on top.
    void Opened(qint64 allocated) { levels_.back().figures.allocated = allocated; }
    // The opening failed: the subfolder was not entered, with one of
    // FolderTotals' marks (Unreadable, NotEntered) and its own blocks.
    void NotOpened(quint8 mark, qint64 allocated);
    // An entry of the folder on top that is not a folder.
    void File(qint64 size, qint64 allocated)
    {
        Level& top = levels_.back();
        top.figures.bytes += size;
        top.figures.ownBytes += size;
        top.figures.allocated += allocated;
        ++top.figures.entries;
    }
    // Once the folder on top is read, what became of its reading: read only
    // in part, and whether the patterns left out something of it.
    void Read(bool inPart, bool leftOut)
    {
        Level& top = levels_.back();
        if (inPart)
            top.marks |= FolderTotals::ReadInPart;
        if (leftOut)
            top.marks |= FolderTotals::LeftOut;
    }
    // The folder on top is closed; the one under it is on top again.
    void Close();
    // Once the watched folder is closed: the set, finished. Nothing when no
    // walk was begun or it is not over.
    std::shared_ptr<const FolderTotals> Finish();

private:
    struct Level
    {
        FolderTotals::Index folder;
        FolderTotals::Figures figures;
        quint8 marks = 0;
    };

    // Writes `level`'s figures and adds them to the folder under it.
    void Fold(const Level& level);

    std::unique_ptr<FolderTotals> totals_;
    std::vector<Level> levels_;
};
