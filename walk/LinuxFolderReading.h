// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reading of Linux folders, shared by the enumerations: the watched
// folder opened with what the walk needs to know of its volume, large
// getdents64 reads, and each entry's size from fstatat relative to the open
// folder, links not followed.

#include "platform/FileSystem.h"
#include "walk/FolderEnumerator.h"
#include "walk/VolumeBoundary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <QByteArray>
#include <QtGlobal>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace LinuxFolderReading {

constexpr size_t ReadBufferSize = 64 * 1024;
// How a folder is opened for reading.
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The watched folder's path without links or a trailing slash (as given
// when it cannot be resolved): mount points are recognised against it.
inline std::string CanonicalRoot(const QByteArray& path)
{
    std::string root = path.toStdString();
    if (char* real = ::realpath(path.constData(), nullptr)) {
        root = real;
        std::free(real);
    } else if (errno == ENAMETOOLONG && path.startsWith('/')) {
        // Longer than any path the system resolves: taken by its names.
        root = FileSystem::CleanPath(path).toStdString();
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// The space an entry takes on disk, as du counts it.
inline qint64 Allocated(const struct stat& st)
{
    return qint64(st.st_blocks) * 512;
}

// True on ext2, ext3 and ext4, where the last entry of a folder carries the
// end-of-folder position, which spares one read per folder.
inline bool MarksLastEntry(int fd)
{
    constexpr decltype(statfs::f_type) Ext4SuperMagic = 0xEF53;
    struct statfs volume;
    return ::fstatfs(fd, &volume) == 0 && volume.f_type == Ext4SuperMagic;
}

// Whether an opening that failed with `error` failed for want of
// descriptors (the process's limit, or the system's) or of the kernel memory
// an opening takes: nothing to do with the folder, and likely over soon.
inline bool OutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// The watched folder, open for a walk, and what the walk needs to know of
// the volume it lies on.
struct WatchedFolder
{
    int fd = -1; // the caller's to close
    bool marksLastEntry = false;
    qint64 allocated = 0; // its own space on disk
    // Its volume, and its path without links that mount points are
    // recognised against.
    VolumeBoundary boundary;
};

// Opens the watched folder at `path` (of any length) for reading, and
// searchable: the descriptor, or -1 with errno set. The folder itself may be
// reached through a link, since the user named it.
inline int OpenSearchableFolder(const QByteArray& path)
{
    const int named = FileSystem::OpenPath(path, DirectoryFlags);
    // Opened again through its own "." to be sure it can be searched too: a
    // folder that can be listed but not searched (read without execute
    // permission) yields names whose sizes and subfolders cannot be reached.
    const int fd = named >= 0 ? ::openat(named, ".", DirectoryFlags) : -1;
    const int error = errno;
    if (named >= 0)
        ::close(named);
    errno = error;
    return fd;
}

// Opens the watched folder at `path` for a walk: the folder, or why it
// cannot be walked. The folder itself may be reached through a link, since
// the user named it; nothing below it is.
inline std::optional<WatchedFolder> OpenWatchedFolder(const QByteArray& path,
                                                      FolderEnumerator::RootOpening& failure)
{
    WatchedFolder folder;
    folder.fd = OpenSearchableFolder(path);
    const int error = errno;
    struct stat st;
    if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0) {
        const int cause = folder.fd < 0 ? error : errno;
        if (folder.fd >= 0)
            ::close(folder.fd);
        // Gone since the caller saw it, or something else in its place.
        if (cause == ENOENT || cause == ENOTDIR)
            failure = FolderEnumerator::RootOpening::NotFound;
        else if (OutOfDescriptors(cause))
            failure = FolderEnumerator::RootOpening::OutOfDescriptors;
        else
            failure = FolderEnumerator::RootOpening::NoAccess;
        return std::nullopt;
    }
    folder.marksLastEntry = MarksLastEntry(folder.fd);
    folder.allocated = Allocated(st);
    folder.boundary = VolumeBoundary(CanonicalRoot(path), st.st_dev);
    return folder;
}

// Whether an opening of a folder that failed with `error` leaves part of the
// tree uncounted. A folder gone, replaced by something else, or on another
// volume (EXDEV, from VolumeBoundary or openat2's RESOLVE_NO_XDEV) is simply
// not there to count.
inline bool UnreadableAfter(int error)
{
    return error != ENOENT && error != ENOTDIR && error != ELOOP && error != EXDEV;
}

// One read of the folder `fd`: hands each entry to take(name, length, type)
// in the file system's order. False at the end of the folder or on a failed
// read; `ended` tells that nothing is left after these entries, `failed`
// (when given) is set when a read failed.
template <class Take>
bool ReadChunk(int fd, std::vector<char>& buffer, bool marksLastEntry, bool& ended, Take&& take,
               bool* failed = nullptr)
{
    const ssize_t length = ::getdents64(fd, buffer.data(), buffer.size());
    if (length <= 0) {
        ended = true;
        if (length < 0 && failed)
            *failed = true;
        return false;
    }
    off64_t position = 0;
    for (ssize_t offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + offset);
        take(entry->d_name, std::strlen(entry->d_name), entry->d_type);
        position = entry->d_off;
        offset += entry->d_reclen;
    }
    ended = marksLastEntry && position == std::numeric_limits<off64_t>::max();
    return true;
}

// What an entry that the listing did not call a folder turns out to be.
struct Resolved
{
    bool isDirectory = false; // only on file systems that give no type
    qint64 size = 0;          // 0 too when it vanished since it was listed
    qint64 allocated = 0;     // on disk; 0 for a folder, counted when entered
    bool linked = false;      // more than one name: count its bytes once
    ino_t inode = 0;
    quint64 links = 1;       // its names, in the tree and outside
    bool gone = false;       // no longer there (not merely unreadable)
    bool unreadable = false; // there, but it could not be looked at
};

inline Resolved Resolve(int folder, const char* name)
{
    Resolved resolved;
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
        resolved.gone = errno == ENOENT;
        resolved.unreadable = !resolved.gone;
        return resolved;
    }
    if (S_ISDIR(st.st_mode)) {
        resolved.isDirectory = true;
        return resolved;
    }
    resolved.size = st.st_size;
    resolved.allocated = Allocated(st);
    resolved.linked = st.st_nlink > 1;
    resolved.inode = st.st_ino;
    resolved.links = st.st_nlink;
    return resolved;
}

} // namespace LinuxFolderReading
