// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/FolderListing.h"
#include "walk/VolumeBoundary.h"

#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

// The walk's rules for entering a folder of one watched tree, kept by the
// tracker so that its totals equal a full walk's: the watched folder's
// volume only (VolumeBoundary, as in the walk), links never followed, a
// folder that cannot be opened counted as nothing.
class VolumeRules
{
public:
    VolumeRules(VolumeBoundary boundary, bool marksLastEntry);

    // Reads the mount table again (mounts inside the tree may have moved).
    void RefreshMountPoints() { boundary_.Refresh(); }
    // True when the mount table now has other mount points inside the tree
    // than the ones these rules pass over.
    bool MountPointsChanged() const { return boundary_.MountPointsChanged(); }
    const std::unordered_set<std::string>& MountPoints() const { return boundary_.MountPoints(); }

    const std::string& Root() const { return boundary_.Root(); }
    bool MarksLastEntry() const { return marksLastEntry_; }

    // True for a folder the walk passes over without touching it.
    bool IsMountPoint(const std::string& path) const { return boundary_.Listed(path); }

    // `path` of the folder `name` inside the folder at `parentPath`.
    std::string ChildPath(const std::string& parentPath, const std::string& name) const
    {
        return VolumeBoundary::ChildPath(parentPath, name.c_str());
    }

    // Opens the subfolder `name` of the open folder `parentFd`, whose own
    // path is `path`, as the walk would: -1 when the walk would not enter
    // it, with errno EXDEV for another volume. `failed` is set when the open
    // failed for a reason of this process (out of descriptors or memory),
    // which a walk would not meet.
    int OpenChild(int parentFd, const std::string& name, const std::string& path,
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

    VolumeBoundary boundary_;
    bool marksLastEntry_;
};
