// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/TreeReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Adds up a subtree depth first, holding one open descriptor for each level it is in. Walk makes
// sure the first folder record exists, and WalkLevel then fills one record per folder and calls
// itself for each subfolder it can enter. Files with one name go into the sums at once, those with
// several are only listed. A false result from any level ends the whole walk and leaves the
// summary partly filled.
TreeReading::TreeReading(EnteringRule rule, bool marksLastEntry)
    : rule_(std::move(rule)), marksLastEntry_(marksLastEntry)
{}

bool TreeReading::Walk(int fd, const std::string& path, Summary& summary, quint64& statCalls) const
{
    if (summary.folders->Count() == 0)
        summary.folders->Add(FolderTotals::NoFolder, {});
    return WalkLevel(fd, path, 0, summary, statCalls, 0);
}

bool TreeReading::WalkLevel(int fd, const std::string& path, size_t depth, Summary& summary,
                            quint64& statCalls, FolderTotals::Index at) const
{
    // The walked folder is depth 0, so depth 255 is the last one read.
    if (depth >= MaxDepth)
        return false;
    FolderListing listing;
    if (!listing.Read(fd, marksLastEntry_, statCalls, FilterFor(path)))
        return false;
    summary.entries += listing.files.size() + listing.folders.size();
    if (listing.unresolved)
        summary.unreadable.push_back(path);
    FolderTotals& folders = *summary.folders;
    // Starts from the blocks the level above stored before descending, so that they are still in
    // the figures set below: 4096 of its own and a file of 8192 give 12288.
    FolderTotals::Figures own{.allocated = folders.Allocated(at),
                              .entries = listing.files.size() + listing.folders.size()};
    for (const FolderListing::File& file : listing.files) {
        // Kept out of both sums, with the folder it was found in, because another of its names may
        // be counted elsewhere in the tree.
        if (file.linked) {
            summary.linked.push_back({file.inode, file.space, at});
            continue;
        }
        summary.singles += file.space;
        own.bytes += file.space.size;
        own.allocated += file.space.allocated;
    }
    own.ownBytes = own.bytes;
    folders.Set(at, own,
                quint8((listing.unresolved ? FolderTotals::ReadInPart : 0) |
                       (listing.leftOut ? FolderTotals::LeftOut : 0)));
    std::string childPath;
    for (const std::string& name : listing.folders) {
        childPath = EnteringRule::ChildPath(path, name);
        EnteringRule::Outcome outcome;
        const int child = rule_.Enter(fd, name.c_str(), childPath, outcome);
        if (outcome == EnteringRule::Outcome::OutOfDescriptors)
            return false;
        // Leaves before Add, so an excluded folder gets no record, unlike one marked NotEntered.
        if (outcome == EnteringRule::Outcome::Excluded)
            continue;
        const FolderTotals::Index folder = folders.Add(at, name);
        struct stat st;
        if (outcome == EnteringRule::Outcome::Unreadable) {
            summary.unreadable.push_back(childPath);
            // du counts the blocks of a folder it cannot read, not what is in it.
            ++statCalls;
            Space blocks;
            // The name is looked up anew here and may lead to something else by now, so only a
            // directory on the tree's own device adds its blocks. Otherwise they stay zero.
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
                S_ISDIR(st.st_mode) && st.st_dev == rule_.Boundary().Device())
                blocks = Space::OfFolder(st);
            summary.singles += blocks;
            folders.Set(folder, {.allocated = blocks.allocated}, FolderTotals::Unreadable);
        }
        if (child < 0) {
            if (outcome != EnteringRule::Outcome::Unreadable)
                folders.Set(folder, {}, FolderTotals::NotEntered);
            continue;
        }
        if (::fstat(child, &st) == 0) {
            summary.singles += Space::OfFolder(st);
            folders.Set(folder, {.allocated = Space::OfFolder(st).allocated}, 0);
        }
        // The child is closed before the result is looked at, so a failure further down leaks no
        // descriptor.
        const bool ok = WalkLevel(child, childPath, depth + 1, summary, statCalls, folder);
        ::close(child);
        if (!ok)
            return false;
    }
    return true;
}
