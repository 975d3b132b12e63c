// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/FolderTotalsGatherer.h"

// Turns the events of a depth-first walk into a FolderTotals set. A stack holds a level for each
// folder still open; closing one writes its figures to the set and adds them to the level under
// it. Begin must come first, and Finish gives the set once the last level is closed.
void FolderTotalsGatherer::Begin(qint64 allocated)
{
    totals_ = std::make_unique<FolderTotals>();
    levels_.clear();
    const FolderTotals::Index root = totals_->Add(FolderTotals::NoFolder, {});
    levels_.push_back({.folder = root, .figures = {.allocated = allocated}});
}

void FolderTotalsGatherer::Open(QByteArrayView name)
{
    const FolderTotals::Index folder = totals_->Add(levels_.back().folder, name);
    levels_.push_back({.folder = folder, .figures = {}});
}

void FolderTotalsGatherer::NotOpened(quint8 mark, qint64 allocated)
{
    Level& top = levels_.back();
    top.figures.allocated = allocated;
    top.marks = mark;
    Close();
}

void FolderTotalsGatherer::Close()
{
    // Copied and popped before Fold, which takes the top of the stack for the parent.
    const Level top = levels_.back();
    levels_.pop_back();
    Fold(top);
}

void FolderTotalsGatherer::Fold(const Level& level)
{
    totals_->Set(level.folder, level.figures, level.marks);
    if (levels_.empty())
        return;
    Level& parent = levels_.back();
    parent.figures.bytes += level.figures.bytes;
    parent.figures.allocated += level.figures.allocated;
    // The folder is an entry of its parent besides what it holds.
    parent.figures.entries += level.figures.entries + 1;
    if (level.marks &
        (FolderTotals::Unreadable | FolderTotals::ReadInPart | FolderTotals::MissingBelow))
        parent.marks |= FolderTotals::MissingBelow;
}

std::shared_ptr<const FolderTotals> FolderTotalsGatherer::Finish()
{
    // A walk broken off leaves levels open; its partial set is dropped.
    if (!totals_ || !levels_.empty()) {
        totals_.reset();
        levels_.clear();
        return {};
    }
    totals_->Shrink();
    // Leaves totals_ null, so another Finish gives nothing until the next Begin.
    return std::shared_ptr<const FolderTotals>(std::move(totals_));
}
