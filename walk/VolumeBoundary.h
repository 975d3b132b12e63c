// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>

// Where a walk of one watched tree ends: at the edge of the watched folder's
// volume. A folder is entered only when it lies on that volume (its device
// is the watched folder's), whatever its path: a folder renamed or moved
// into the tree carries its mount points along to paths that no table read
// before knows. The mount table only spares that look: a mount point it
// lists (a bind mount of the same volume too) is passed over without being
// touched, since opening one could wake an automounter or hang on a dead
// network volume. Every walk asks OpenChild; it is safe to share between
// threads.
class VolumeBoundary
{
public:
    VolumeBoundary() = default;
    // `root` is the watched folder's path without links, `device` its
    // volume. Reads the mount table.
    VolumeBoundary(std::string root, dev_t device);

    dev_t Device() const { return device_; }
    const std::string& Root() const { return root_; }

    // Reads the mount table again.
    void Refresh();
    // True when the mount table now lists other mount points inside the
    // tree than the ones read last.
    bool MountPointsChanged() const;
    // The mount points the table listed strictly inside the tree, by path.
    const std::unordered_set<std::string>& MountPoints() const { return mountPoints_; }
    bool Listed(const std::string& path) const { return mountPoints_.count(path) > 0; }

    // Opens the subfolder `name` of the open folder `parentFd`, whose own
    // path is `path` (looked at only while the table lists mount points
    // inside the tree), when the walk enters it; else -1, with errno EXDEV
    // for another volume, or the error that kept it closed. `seen`, when
    // given, gets what fstat said of the folder entered.
    int OpenChild(int parentFd, const char* name, const std::string& path,
                  struct stat* seen = nullptr) const;
    // The open folder `fd` when it lies on the watched folder's volume;
    // else it is closed, and -1 with errno EXDEV (or what made its volume
    // unknown). `seen` as for OpenChild.
    int Admit(int fd, struct stat* seen = nullptr) const;

private:
    std::string root_;
    dev_t device_ = 0;
    std::unordered_set<std::string> mountPoints_;
    bool known_ = false;
};
