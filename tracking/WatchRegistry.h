// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <QtGlobal>
#include <unordered_map>
#include <vector>

class FolderTree;

// The inotify watches of all tracked trees, on one inotify descriptor, and
// who owns each. Two watched trees may share folders (one watched folder
// inside another); inotify then hands back the same watch for the same
// folder, so a watch has a list of owners and is removed with its last one.
//
// Inotify watches are shared with every other program of the user, so the
// registry keeps to a budget: past it, no watch is added and the folder is
// left to be walked in full.
//
// Used on the tracker's thread only, but WatchesInUse may be read anywhere.
class WatchRegistry
{
public:
    struct Owner
    {
        FolderTree* tree = nullptr;
        quint32 node = 0;
        bool operator==(const Owner&) const = default;
    };

    // The events each folder is watched for: changes of its entries and of
    // itself, never reads.
    static const quint32 Mask;

    WatchRegistry(int inotifyFd, size_t budget);

    // Adds a watch on the open folder `folderFd` for `owner`: the watch
    // descriptor, or -1 when there is none (budget spent, or inotify
    // refused: no permission, the user's limit reached).
    int Add(int folderFd, Owner owner);

    // `owner` gives up `wd`; the watch goes once nobody owns it.
    void Remove(int wd, Owner owner);

    // The kernel removed `wd` itself (its folder deleted, its volume gone).
    void Dropped(int wd);

    // Forgets every watch without removing it, for when the inotify
    // descriptor is about to be closed, which ends them all in one go;
    // Remove does nothing afterwards.
    void ForgetAll();

    // Who owns `wd`; empty for a watch nobody owns any more.
    std::vector<Owner> Owners(int wd) const;

    size_t Budget() const { return budget_; }
    void setBudget(size_t budget) { budget_ = budget; }
    size_t InUse() const { return inUse_.load(std::memory_order_relaxed); }
    // No watch is added any more: the budget is in use.
    bool Spent() const { return InUse() >= budget_; }

    // A quarter of the user's fs.inotify.max_user_watches.
    static size_t DefaultBudget();

private:
    int fd_;
    size_t budget_;
    std::unordered_map<int, std::vector<Owner>> owners_;
    std::atomic<size_t> inUse_{0};
};
