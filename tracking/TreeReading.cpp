// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/TreeReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TreeReading::TreeReading(EnteringRule rule, bool marksLastEntry)
    : rule_(std::move(rule)), marksLastEntry_(marksLastEntry)
{}

bool TreeReading::Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const
{
    return WalkLevel(fd, path, 0, summary, statCalls);
}

bool TreeReading::WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                            quint64& statCalls) const
{
    if (depth >= MaxDepth)
        return false;
    FolderListing listing;
    if (!listing.Read(fd, marksLastEntry_, statCalls, FilterFor(path)))
        return false;
    summary.entries += listing.files.size() + listing.folders.size();
    if (listing.unresolved)
        summary.unreadable.push_back(path);
    for (const FolderListing::File& file : listing.files) {
        if (file.linked)
            summary.linked.push_back({file.inode, file.space});
        else
            summary.singles += file.space;
    }
    std::string childPath;
    for (const std::string& name : listing.folders) {
        childPath = EnteringRule::ChildPath(path, name);
        EnteringRule::Outcome outcome;
        const int child = rule_.Enter(fd, name.c_str(), childPath, outcome);
        if (outcome == EnteringRule::Outcome::OutOfDescriptors)
            return false;
        struct stat st;
        if (outcome == EnteringRule::Outcome::Unreadable) {
            summary.unreadable.push_back(childPath);
            // du counts the blocks of a folder it cannot read, not what is in it.
            ++statCalls;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
                S_ISDIR(st.st_mode) && st.st_dev == rule_.Boundary().Device())
                summary.singles += Space::OfFolder(st);
        }
        if (child < 0)
            continue;
        if (::fstat(child, &st) == 0)
            summary.singles += Space::OfFolder(st);
        const bool ok = WalkLevel(child, childPath, depth + 1, summary, statCalls);
        ::close(child);
        if (!ok)
            return false;
    }
    return true;
}
