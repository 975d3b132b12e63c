// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/FolderChanges.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <QHash>

namespace {

// The folders of the baseline, found by their parent and name: an open
// table of indices, as many slots as a power of two at least twice the
// folders, so that no folder costs an allocation of its own.
class PlaceTable
{
public:
    explicit PlaceTable(const FolderTotals& totals) : totals_(totals)
    {
        size_t size = 16;
        while (size < 2 * size_t(totals.Count()))
            size *= 2;
        slots_.assign(size, FolderTotals::NoFolder);
        for (FolderTotals::Index folder = 1; folder < totals.Count(); ++folder) {
            size_t slot = Slot(totals.Parent(folder), totals.Name(folder));
            while (slots_[slot] != FolderTotals::NoFolder)
                slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = folder;
        }
    }

    FolderTotals::Index Find(FolderTotals::Index parent, QByteArrayView name) const
    {
        for (size_t slot = Slot(parent, name);; slot = (slot + 1) & (slots_.size() - 1)) {
            const FolderTotals::Index folder = slots_[slot];
            if (folder == FolderTotals::NoFolder ||
                (totals_.Parent(folder) == parent && totals_.Name(folder) == name))
                return folder;
        }
    }

private:
    size_t Slot(FolderTotals::Index parent, QByteArrayView name) const
    {
        return qHash(name, parent) & (slots_.size() - 1);
    }

    const FolderTotals& totals_;
    std::vector<FolderTotals::Index> slots_;
};

FolderTotals::Figures FiguresOf(const FolderTotals* totals, FolderTotals::Index folder)
{
    if (!totals || folder == FolderTotals::NoFolder)
        return {};
    return {.bytes = totals->Bytes(folder),
            .allocated = totals->Allocated(folder),
            .entries = totals->Entries(folder),
            .ownBytes = totals->OwnBytes(folder)};
}

} // namespace

FolderChanges::FolderChanges(std::shared_ptr<const FolderTotals> now,
                             std::shared_ptr<const FolderTotals> before)
    : now_(std::move(now)), before_(std::move(before))
{
    Match();
    AddGone();
    SumInside();
    FindCulprits(Direction::Growth);
    FindCulprits(Direction::Shrinking);
}

void FolderChanges::Match()
{
    const FolderTotals::Index beforeCount = before_ ? before_->Count() : 0;
    changeOfBefore_.assign(beforeCount, NoChange);
    if (!now_)
        return;
    // The baseline's folders are mostly where the walk met them before: each
    // folder is looked for first after the last one matched, and the table
    // is made only for those not found there.
    std::optional<PlaceTable> places;
    FolderTotals::Index next = 1;
    changes_.resize(now_->Count());
    for (FolderTotals::Index i = 0; i < now_->Count(); ++i) {
        Change& change = changes_[i];
        change.now = i;
        change.readInFull = now_->ReadInFull(i);
        if (i == 0) {
            change.before = beforeCount > 0 ? 0 : FolderTotals::NoFolder;
            continue;
        }
        change.parent = now_->Parent(i);
        // Folders come after the folder that holds them: its match is known.
        const FolderTotals::Index beforeParent = changes_[change.parent].before;
        if (beforeParent == FolderTotals::NoFolder)
            continue;
        const QByteArrayView name = now_->Name(i);
        if (next < beforeCount && before_->Parent(next) == beforeParent &&
            before_->Name(next) == name) {
            change.before = next;
        } else {
            if (!places)
                places.emplace(*before_);
            change.before = places->Find(beforeParent, name);
        }
        if (change.before != FolderTotals::NoFolder)
            next = change.before + 1;
    }
    for (Index i = 0; i < Index(changes_.size()); ++i) {
        if (changes_[i].before != FolderTotals::NoFolder)
            changeOfBefore_[changes_[i].before] = i;
    }
}

void FolderChanges::AddGone()
{
    // In the baseline's order, so that a gone folder's parent, gone too or
    // not, has its change before it.
    for (FolderTotals::Index b = 0; b < FolderTotals::Index(changeOfBefore_.size()); ++b) {
        if (changeOfBefore_[b] != NoChange)
            continue;
        Change change;
        change.before = b;
        change.parent = b == 0 ? NoChange : changeOfBefore_[before_->Parent(b)];
        change.readInFull = before_->ReadInFull(b);
        changeOfBefore_[b] = Index(changes_.size());
        changes_.push_back(change);
    }
}

void FolderChanges::SumInside()
{
    const FolderTotals* now = now_.get();
    const FolderTotals* before = before_.get();
    for (Change& change : changes_) {
        const FolderTotals::Figures after = FiguresOf(now, change.now);
        const FolderTotals::Figures earlier = FiguresOf(before, change.before);
        change.bytes = after.bytes - earlier.bytes;
        change.allocated = after.allocated - earlier.allocated;
        change.entries = qint64(after.entries) - qint64(earlier.entries);
        const qint64 own = after.ownBytes - earlier.ownBytes;
        change.grown = qMax<qint64>(own, 0);
        change.shrunk = qMax<qint64>(-own, 0);
        if (change.now == FolderTotals::NoFolder)
            change.kind = Kind::Gone;
        else if (change.before == FolderTotals::NoFolder)
            change.kind = Kind::New;
        else if (change.bytes != 0 || change.allocated != 0 || change.entries != 0 || own != 0)
            change.kind = Kind::Changed;
    }
    // Every change comes after its parent's: from the last one up, each adds
    // what is inside it to its parent.
    for (Index i = Index(changes_.size()); i-- > 1;) {
        const Change& change = changes_[i];
        if (change.parent == NoChange)
            continue;
        changes_[change.parent].grown += change.grown;
        changes_[change.parent].shrunk += change.shrunk;
    }
}

void FolderChanges::FindCulprits(Direction direction)
{
    const auto amountOf = [direction](const Change& change) {
        return direction == Direction::Growth ? change.grown : change.shrunk;
    };
    if (changes_.empty() || amountOf(changes_[0]) == 0)
        return;
    const double threshold = double(amountOf(changes_[0])) * CulpritShare / 100.0;

    // Below a folder that could not be opened now, nothing is known.
    std::vector<bool> unknown(changes_.size(), false);
    for (Index i = 1; i < Index(changes_.size()); ++i) {
        const Change& change = changes_[i];
        if (change.parent == NoChange)
            continue;
        const Change& parent = changes_[change.parent];
        unknown[i] =
            unknown[change.parent] || (parent.now != FolderTotals::NoFolder &&
                                       (now_->Marks(parent.now) & FolderTotals::Unreadable));
    }
    // What the culprits inside each folder account for, from the last one up.
    std::vector<qint64> explained(changes_.size(), 0);
    const size_t first = culprits_.size();
    for (Index i = Index(changes_.size()); i-- > 0;) {
        const Change& change = changes_[i];
        const qint64 amount = amountOf(change);
        const qint64 unexplained = amount - explained[i];
        const bool culprit = !unknown[i] && unexplained > 0 && double(unexplained) >= threshold;
        if (culprit)
            culprits_.push_back({.change = i, .direction = direction, .amount = amount});
        if (change.parent != NoChange)
            explained[change.parent] += culprit ? amount : explained[i];
    }
    std::stable_sort(culprits_.begin() + std::ptrdiff_t(first), culprits_.end(),
                     [](const Culprit& a, const Culprit& b) { return a.amount > b.amount; });
}

QByteArray FolderChanges::RelativePath(Index change) const
{
    const Change& found = changes_[change];
    if (found.now != FolderTotals::NoFolder)
        return now_->RelativePath(found.now);
    return before_->RelativePath(found.before);
}
