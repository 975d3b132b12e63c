// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/VolumeRules.h"

#include "platform/MountTable.h"
#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VolumeRules::VolumeRules(std::string root, dev_t device, bool marksLastEntry)
    : root_(std::move(root)), device_(device), marksLastEntry_(marksLastEntry)
{
    RefreshMountPoints();
}

void VolumeRules::RefreshMountPoints()
{
    mountPoints_ = MountPointsUnder(root_, mountPointsKnown_);
}

bool VolumeRules::MountPointsChanged() const
{
    bool known = false;
    return MountPointsUnder(root_, known) != mountPoints_ || known != mountPointsKnown_;
}

std::string VolumeRules::ChildPath(const std::string& parentPath, const std::string& name) const
{
    return parentPath == "/" ? parentPath + name : parentPath + '/' + name;
}

int VolumeRules::OpenChild(int parentFd, const std::string& parentPath, const std::string& name,
                           bool& failed) const
{
    if (!mountPoints_.empty() && mountPoints_.count(ChildPath(parentPath, name)) > 0) {
        errno = EXDEV;
        return -1;
    }
    const int fd =
        ::openat(parentFd, name.c_str(), LinuxFolderReading::DirectoryFlags | O_NOFOLLOW);
    if (fd < 0) {
        failed = failed || LinuxFolderReading::OutOfDescriptors(errno);
        return -1;
    }
    // Without the mount table the volume itself tells where the tree ends,
    // as in the walk.
    if (!mountPointsKnown_) {
        struct stat st;
        const bool statted = ::fstat(fd, &st) == 0;
        if (!statted || st.st_dev != device_) {
            const int error = statted ? EXDEV : errno;
            ::close(fd);
            errno = error;
            return -1;
        }
    }
    return fd;
}

bool VolumeRules::Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const
{
    return WalkLevel(fd, path, 0, summary, statCalls);
}

bool VolumeRules::WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                            quint64& statCalls) const
{
    if (depth >= MaxDepth)
        return false;
    FolderListing listing;
    if (!listing.Read(fd, marksLastEntry_, statCalls))
        return false;
    summary.entries += listing.files.size() + listing.folders.size();
    if (listing.unresolved)
        summary.unreadable.push_back(path);
    for (const FolderListing::File& file : listing.files) {
        if (file.linked)
            summary.linked.emplace_back(file.inode, file.size);
        else
            summary.singles += file.size;
    }
    for (const std::string& name : listing.folders) {
        bool failed = false;
        const int child = OpenChild(fd, path, name, failed);
        if (failed)
            return false;
        if (child < 0) {
            if (LinuxFolderReading::UnreadableAfter(errno))
                summary.unreadable.push_back(ChildPath(path, name));
            continue;
        }
        const bool ok = WalkLevel(child, ChildPath(path, name), depth + 1, summary, statCalls);
        ::close(child);
        if (!ok)
            return false;
    }
    return true;
}
