// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/FolderListing.h"
#include "tracking/Space.h"
#include "walk/EnteringRule.h"
#include "walk/FolderTotals.h"

#include <memory>
#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <vector>

// How the tracker reads one watched tree: through the rule every walk
// enters folders by (EnteringRule), so that its totals equal a full
// walk's, with what it knows of the volume's listings, and the full walk of
// a subtree it does not follow.
class TreeReading
{
public:
    TreeReading(EnteringRule rule, bool marksLastEntry);

    EnteringRule& Rule() { return rule_; }
    const EnteringRule& Rule() const { return rule_; }
    bool MarksLastEntry() const { return marksLastEntry_; }
    // True when the watch's patterns leave something out.
    bool Excluding() const { return !rule_.Exclusions().Empty(); }
    // What the patterns leave out of the folder at `path`.
    FolderListing::Filter FilterFor(const std::string& path) const { return {&rule_, path}; }

    // What an untracked subtree adds up to: the space of its entries with
    // one name and of its folders (their own blocks), and the inodes with
    // more than one name (counted once per tree).
    struct Summary
    {
        struct Linked
        {
            ino_t inode = 0;
            Space space;
            FolderTotals::Index folder = 0; // in `folders`
        };

        Space singles;
        std::vector<Linked> linked;
        // Files and folders in it, and the folders that could not be read
        // (read in part included), by path.
        quint64 entries = 0;
        std::vector<std::string> unreadable;
        // Every folder of the subtree, the walked one first, in walk order,
        // each with its own figures only (not what lies under it): its
        // files with one name, its entries, its own blocks (the walked
        // folder's aside) and its marks; MissingBelow is not set.
        std::unique_ptr<FolderTotals> folders = std::make_unique<FolderTotals>();
    };

    // Walks the tree under the open folder `fd` at `path` in full, adding to
    // `summary` (the folder's own blocks are not in it). False on a failure
    // a walk would not meet.
    bool Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const;

    // Deeper than this, the tracker gives a tree up rather than hold a
    // descriptor per level.
    static constexpr size_t MaxDepth = 256;

private:
    bool WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                   quint64& statCalls, FolderTotals::Index at) const;

    EnteringRule rule_;
    bool marksLastEntry_;
};
