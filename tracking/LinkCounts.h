// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/Space.h"

#include <QtGlobal>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

// The entries of one tree that have several names, counted once per inode
// as a walk and du count them: how many of their names the tree holds, and
// their size and space on disk. Also where each entry with one name was last seen: when a second
// name is made for a file, only the folder of the new name hears of it,
// and the first name's folder must be read again, or the file would count
// twice.
class LinkCounts
{
public:
    // Each returns how much the tree's space changes. `links` is the
    // entry's count of names as last read (0: not known).
    Space AddName(ino_t inode, Space space, quint64 links);
    Space RemoveName(ino_t inode);
    Space Resize(ino_t inode, Space space, quint64 links);

    // The entry's space as last read the first time it is asked for in the
    // round `round` (never 0), nothing at the next times: what a set of
    // folder totals counts at the first folder holding one of its names.
    Space CountOnce(ino_t inode, quint32 round);

    // Whether the entry has names outside the tree, as far as is known: it
    // may then be written to through a name no watched folder hears of.
    bool NamesOutside(ino_t inode) const;

    // An entry with one name, seen in the folder `node`.
    void SeenSingle(ino_t inode, quint32 node);
    // The entry has gained a name that the tree does not count (one the
    // watch's patterns leave out): its folder must be read again as for
    // any new name.
    void LinkedElsewhere(ino_t inode) { newlyLinked_.push_back(inode); }

    // The folders holding an entry with one name, as last seen, whose inode
    // has gained names since: (inode, folder). Each is handed out once.
    std::vector<std::pair<ino_t, quint32>> TakeSinglesLinkedSince();

private:
    struct Count
    {
        quint32 names = 0;
        quint32 countedIn = 0; // the last round of CountOnce
        Space space;
        quint64 links = 0;
    };

    std::unordered_map<ino_t, Count> counts_;
    std::unordered_map<ino_t, quint32> singleOwners_;
    std::vector<ino_t> newlyLinked_;
};
