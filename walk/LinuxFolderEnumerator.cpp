// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/LinuxFolderEnumerator.h"

#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using LinuxFolderReading::DirectoryFlags;

LinuxFolderEnumerator::LinuxFolderEnumerator() : readBuffer_(LinuxFolderReading::ReadBufferSize) {}

LinuxFolderEnumerator::~LinuxFolderEnumerator()
{
    for (size_t i = 0; i < depth_; ++i) {
        if (levels_[i].fd >= 0)
            ::close(levels_[i].fd);
    }
}

FolderEnumerator::RootOpening LinuxFolderEnumerator::OpenRoot(const QByteArray& path,
                                                              const ExclusionRules& exclusions)
{
    while (depth_ > 0)
        Close();
    linkedFiles_.clear();
    folderAllocated_ = 0;

    RootOpening failure = RootOpening::NoAccess;
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(path, failure);
    if (!folder)
        return failure;
    lastEntryIsMarked_ = folder->marksLastEntry;
    folderAllocated_ = folder->allocated;
    rule_ = EnteringRule(std::move(folder->boundary), exclusions);
    path_ = rule_.Boundary().Root();
    Push(folder->fd, path_.size());
    return RootOpening::Opened;
}

FolderEnumerator::ChildOpening LinuxFolderEnumerator::OpenChild(QByteArrayView name)
{
    const Level& parent = Top();
    folderAllocated_ = 0;
    // Its descriptor was given back and the folder could not be found again:
    // the tree was moved during the walk.
    if (parent.fd < 0)
        return ChildOpening::NotEntered;
    const size_t parentLength = path_.size();
    EnteringRule::Descend(path_, std::string_view(name.data(), size_t(name.size())));
    EnteringRule::Outcome outcome{};
    const int fd = rule_.Enter(parent.fd, path_.c_str() + path_.size() - size_t(name.size()), path_,
                               outcome, &folderAllocated_);
    if (fd < 0) {
        path_.resize(parentLength);
        return ChildOpeningAfter(outcome);
    }
    Push(fd, path_.size());
    return ChildOpening::Opened;
}

QByteArray LinuxFolderEnumerator::TopPath() const
{
    if (depth_ <= 1)
        return {};
    // Below the root "/" the names follow it without another '/'.
    const size_t rootLength = levels_[0].pathLength;
    return QByteArray::fromStdString(path_.substr(rootLength == 1 ? 0 : rootLength));
}

void LinuxFolderEnumerator::Push(int fd, size_t pathLength)
{
    if (depth_ == levels_.size())
        levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.fd = fd;
    level.inode = 0;
    level.resumeAt = 0;
    level.pathLength = pathLength;
    level.pending.clear();
    level.names.clear();
    level.next = 0;
    level.ended = false;
    level.failed = false;
    level.leftOut = false;
    ReleaseDescriptors();
}

void LinuxFolderEnumerator::ReleaseDescriptors()
{
    while (depth_ - firstOpenLevel_ > MaxOpenFolders) {
        Level& level = levels_[firstOpenLevel_++];
        struct stat st;
        const off_t position = ::lseek(level.fd, 0, SEEK_CUR);
        if (::fstat(level.fd, &st) == 0 && position >= 0) {
            level.inode = st.st_ino;
            level.resumeAt = position;
        } else {
            level.ended = true;
        }
        ::close(level.fd);
        level.fd = -1;
    }
}

bool LinuxFolderEnumerator::Next(FolderEntry& entry)
{
    Level& level = Top();
    for (;;) {
        while (level.next == level.pending.size()) {
            if (level.ended || !ReadMore(level))
                return false;
        }
        if (Report(level, level.pending[level.next++], entry))
            return true;
        level.leftOut = true;
    }
}

bool LinuxFolderEnumerator::Report(Level& level, const Pending& pending, FolderEntry& entry)
{
    const char* name = level.names.data() + pending.nameOffset;
    entry.name = QByteArrayView(name, pending.nameLength);
    entry.size = 0;
    entry.allocated = 0;
    entry.linkedInode = 0;
    entry.isDirectory = pending.type == DT_DIR;
    const bool excluding = !rule_.Exclusions().Empty() && entry.name != "." && entry.name != "..";
    if (excluding) {
        entryPath_ = path_;
        EnteringRule::Descend(entryPath_, std::string_view(name, pending.nameLength));
    }
    if (entry.isDirectory)
        return !excluding || !rule_.Excludes(entryPath_, true);
    // What the listing calls a file is left out before it is looked at.
    const bool typed = pending.type != DT_UNKNOWN;
    if (excluding && typed && rule_.Excludes(entryPath_, false))
        return false;

    const LinuxFolderReading::Resolved resolved = LinuxFolderReading::Resolve(level.fd, name);
    if (excluding && !typed && rule_.Excludes(entryPath_, resolved.isDirectory))
        return false;
    entry.isDirectory = resolved.isDirectory;
    level.failed = level.failed || resolved.unreadable;
    if (resolved.linked)
        entry.linkedInode = resolved.inode;
    // A file met before under another name was counted then.
    if (!resolved.linked || linkedFiles_.insert(resolved.inode).second) {
        entry.size = resolved.size;
        entry.allocated = resolved.allocated;
    }
    return true;
}

bool LinuxFolderEnumerator::ReadMore(Level& level)
{
    level.pending.clear();
    level.names.clear();
    level.next = 0;
    return LinuxFolderReading::ReadChunk(
        level.fd, readBuffer_, lastEntryIsMarked_, level.ended,
        [&level](const char* name, size_t length, unsigned char type) {
            level.pending.push_back({.nameOffset = quint32(level.names.size()),
                                     .nameLength = quint16(length),
                                     .type = quint8(type)});
            level.names.append(name, length + 1);
        },
        &level.failed);
}

void LinuxFolderEnumerator::Close()
{
    Level& top = Top();
    if (depth_ >= 2) {
        Level& parent = levels_[depth_ - 2];
        // Reopened even when nothing is left of it to read or report: the
        // folder above it, if given back too, is found again through it.
        if (parent.fd < 0)
            Reopen(parent, top.fd);
        firstOpenLevel_ = qMin(firstOpenLevel_, depth_ - 2);
    } else {
        firstOpenLevel_ = 0;
    }
    if (top.fd >= 0)
        ::close(top.fd);
    top.fd = -1;
    --depth_;
    path_.resize(depth_ == 0 ? 0 : Top().pathLength);
}

void LinuxFolderEnumerator::Reopen(Level& level, int childFd)
{
    // The folder is found again as the parent of the one just read; if it is
    // not the same folder any more (the tree was moved meanwhile), its
    // reading ends, and so does that of every folder above it.
    const int fd = childFd >= 0 ? ::openat(childFd, "..", DirectoryFlags) : -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == level.inode &&
        st.st_dev == rule_.Boundary().Device() &&
        ::lseek(fd, level.resumeAt, SEEK_SET) == level.resumeAt) {
        level.fd = fd;
        return;
    }
    // For want of a descriptor the rest of the folder goes unread: read in
    // part, not over.
    if (fd < 0 && childFd >= 0 && LinuxFolderReading::OutOfDescriptors(errno))
        level.failed = true;
    if (fd >= 0)
        ::close(fd);
    level.ended = true;
    level.pending.clear();
    level.next = 0;
}
