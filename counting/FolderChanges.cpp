// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/FolderChanges.h"

#include <algorithm>
#include <cstddef>
#include <QHash>
#include <unordered_map>

namespace {

// A folder of the baseline as a folder now finds it: by its parent and name.
struct Place
{
    FolderTotals::Index parent;
    QByteArrayView name;

    bool operator==(const Place& other) const
    {
        return parent == other.parent && name == other.name;
    }
};

struct PlaceHash
{
    size_t operator()(const Place& place) const { return qHash(place.name, place.parent); }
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
    std::unordered_map<Place, FolderTotals::Index, PlaceHash> places;
    places.reserve(beforeCount);
    for (FolderTotals::Index b = 1; b < beforeCount; ++b)
        places.emplace(Place{before_->Parent(b), before_->Name(b)}, b);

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
        const auto found = places.find(Place{beforeParent, now_->Name(i)});
        if (found != places.end())
            change.before = found->second;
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
