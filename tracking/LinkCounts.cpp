// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/LinkCounts.h"

#include <algorithm>

// Keeps one record per inode and answers each change with the difference it makes to the tree's
// total, so an inode counts once however many names it has. The first name brings the whole space,
// the last one removed takes it back. First names also queue the inode, to be matched later with
// the folders SeenSingle recorded.
Space LinkCounts::AddName(ino_t inode, Space space, quint64 links)
{
    Count& count = counts_[inode];
    // The most names ever read: a count that is too high costs a needless
    // look, one too low a missed change.
    count.links = std::max(count.links, links);
    if (count.names++ == 0) {
        count.space = space;
        newlyLinked_.push_back(inode);
        return space;
    }
    const Space change = space - count.space;
    count.space = space;
    return change;
}

Space LinkCounts::RemoveName(ino_t inode)
{
    const auto found = counts_.find(inode);
    // The decrement happens inside the test: of two names, the first removal leaves 1 and returns
    // nothing.
    if (found == counts_.end() || --found->second.names > 0)
        return {};
    const Space space = found->second.space;
    counts_.erase(found);
    return -space;
}

Space LinkCounts::Resize(ino_t inode, Space space, quint64 links)
{
    const auto found = counts_.find(inode);
    if (found == counts_.end())
        return {};
    found->second.links = links;
    const Space change = space - found->second.space;
    found->second.space = space;
    return change;
}

Space LinkCounts::CountOnce(ino_t inode, quint32 round)
{
    const auto found = counts_.find(inode);
    if (found == counts_.end() || found->second.countedIn == round)
        return {};
    found->second.countedIn = round;
    return found->second.space;
}

bool LinkCounts::NamesOutside(ino_t inode) const
{
    const auto found = counts_.find(inode);
    // An unknown inode is taken to have outside names, while a link count of 0 gives false.
    return found == counts_.end() || found->second.names < found->second.links;
}

void LinkCounts::SeenSingle(ino_t inode, quint32 node)
{
    singleOwners_[inode] = node;
}

std::vector<std::pair<ino_t, quint32>> LinkCounts::TakeSinglesLinkedSince()
{
    std::vector<std::pair<ino_t, quint32>> found;
    for (const ino_t inode : newlyLinked_) {
        const auto owner = singleOwners_.find(inode);
        if (owner == singleOwners_.end())
            continue;
        found.emplace_back(inode, owner->second);
        // Erasing the owner keeps an inode queued twice from being handed out twice.
        singleOwners_.erase(owner);
    }
    newlyLinked_.clear();
    return found;
}
