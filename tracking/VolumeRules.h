// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/FolderListing.h"

#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

// The walk's rules for entering a folder of one watched tree, kept by the
// tracker so that its totals equal a full walk's: the watched folder's
// volume only, mount points (from the mount table, by path) passed over
// without being touched, links never followed, a folder that cannot be
// opened counted as nothing.
class VolumeRules
{
public:
    // `root` is the watched folder's path without links, `device` its volume.
    VolumeRules(std::string root, dev_t device, bool marksLastEntry);

    // Reads the mount table again (mounts inside the tree may have moved).
    void RefreshMountPoints();
    // True when the mount table now has other mount points inside the tree
    // than the ones these rules pass over.
    bool MountPointsChanged() const;

    const std::string& Root() const { return root_; }
    bool MarksLastEntry() const { return marksLastEntry_; }

    // True for a folder the walk passes over without touching it.
    bool IsMountPoint(const std::string& path) const { return mountPoints_.count(path) > 0; }

    // `path` of the folder `name` inside the folder at `parentPath`.
    std::string ChildPath(const std::string& parentPath, const std::string& name) const;

    // Opens the subfolder `name` of the open folder `parentFd` (whose path
    // is `parentPath`) as the walk would: -1 when the walk would not enter
    // it, with errno EXDEV for a mount point. `failed` is set when the open
    // failed for a reason of this process (out of descriptors or memory),
    // which a walk would not meet.
    int OpenChild(int parentFd, const std::string& parentPath, const std::string& name,
                  bool& failed) const;

    // What an untracked subtree adds up to: the bytes of its entries with
    // one name, and the inodes with more than one (counted once per tree).
    struct Summary
    {
        qint64 singles = 0;
        std::vector<std::pair<ino_t, qint64>> linked;
        // Files and folders in it, and the folders that could not be read
        // (read in part included), by path.
        quint64 entries = 0;
        std::vector<std::string> unreadable;
    };

    // Walks the tree under the open folder `fd` at `path` in full, adding to
    // `summary`. False on a failure a walk would not meet.
    bool Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const;

    // Deeper than this, the tracker gives a tree up rather than hold a
    // descriptor per level.
    static constexpr size_t MaxDepth = 256;

private:
    bool WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                   quint64& statCalls) const;

    std::string root_;
    dev_t device_;
    bool marksLastEntry_;
    std::unordered_set<std::string> mountPoints_;
    bool mountPointsKnown_ = false;
};
