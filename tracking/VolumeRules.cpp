// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/VolumeRules.h"

#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Walks a subtree by descriptor, depth first, adding the sizes of files with one name and listing
// inodes with several. OpenChild decides whether a subfolder is entered and tells a shortage in
// this process from a folder that is merely passed over. The first ends the walk with false, the
// second adds nothing to the sums.
VolumeRules::VolumeRules(VolumeBoundary boundary, bool marksLastEntry)
    : boundary_(std::move(boundary)), marksLastEntry_(marksLastEntry)
{}

int VolumeRules::OpenChild(int parentFd, const std::string& name, const std::string& path,
                           bool& failed) const
{
    const int fd = boundary_.OpenChild(parentFd, name.c_str(), path);
    // The flag is only ever raised here, never cleared, so the caller sets it to false first.
    if (fd < 0)
        failed = failed || LinuxFolderReading::OutOfDescriptors(errno);
    return fd;
}

bool VolumeRules::Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const
{
    return WalkLevel(fd, path, 0, summary, statCalls);
}

bool VolumeRules::WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                            quint64& statCalls) const
{
    // Counted from 0 at the walked folder, so 256 nested levels are read and one more fails the
    // walk.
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
        std::string childPath = ChildPath(path, name);
        const int child = OpenChild(fd, name, childPath, failed);
        if (failed)
            return false;
        if (child < 0) {
            // Relies on errno as OpenChild left it, so no call that may change it can come in
            // between.
            if (LinuxFolderReading::UnreadableAfter(errno))
                summary.unreadable.push_back(std::move(childPath));
            continue;
        }
        const bool ok = WalkLevel(child, childPath, depth + 1, summary, statCalls);
        ::close(child);
        if (!ok)
            return false;
    }
    return true;
}
