// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/LinkCounts.h"

#include <algorithm>

// Charges a file with several names to the tree's total once, however many of those names the tree
// holds. The first AddName for an inode brings in its size, later calls and Resize only the
// difference, and the RemoveName that takes the last name gives the size back. AddName also queues
// each inode it starts counting, which TakeSinglesLinkedSince matches against the folders noted by
// SeenSingle.
qint64 LinkCounts::AddName(ino_t inode, qint64 size, quint64 links)
{
    Count& count = counts_[inode];
    // The most names ever read: a count that is too high costs a needless
    // look, one too low a missed change.
    count.links = std::max(count.links, links);
    if (count.names++ == 0) {
        count.size = size;
        newlyLinked_.push_back(inode);
        return size;
    }
    const qint64 change = size - count.size;
    count.size = size;
    return change;
}

qint64 LinkCounts::RemoveName(ino_t inode)
{
    const auto found = counts_.find(inode);
    if (found == counts_.end() || --found->second.names > 0)
        return 0;
    const qint64 size = found->second.size;
    counts_.erase(found);
    return -size;
}

qint64 LinkCounts::Resize(ino_t inode, qint64 size, quint64 links)
{
    const auto found = counts_.find(inode);
    if (found == counts_.end())
        return 0;
    // Replaces the old count where AddName keeps the larger, so it can fall: with 2 names held,
    // links going from 3 to 2 turns NamesOutside false.
    found->second.links = links;
    const qint64 change = size - found->second.size;
    found->second.size = size;
    return change;
}

bool LinkCounts::NamesOutside(ino_t inode) const
{
    const auto found = counts_.find(inode);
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
        singleOwners_.erase(owner);
    }
    newlyLinked_.clear();
    return found;
}
