// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/FolderListing.h"

#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FolderListing::Kind FolderListing::Stat(int fd, const char* name, File& file, quint64& statCalls)
{
    ++statCalls;
    const LinuxFolderReading::Resolved resolved = LinuxFolderReading::Resolve(fd, name);
    file.name = name;
    file.inode = resolved.inode;
    file.size = resolved.size;
    file.linked = resolved.linked;
    file.links = resolved.links;
    file.unresolved = resolved.unreadable;
    if (resolved.isDirectory)
        return Kind::Folder;
    // What cannot be looked at counts as nothing, as in a walk.
    return resolved.gone ? Kind::Gone : Kind::File;
}

bool FolderListing::Read(int fd, bool marksLastEntry, quint64& statCalls)
{
    files.clear();
    folders.clear();
    unresolved = false;
    // Descriptors are kept and read again; each reading starts afresh.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    // A listing is read to its end before the next one starts, so one buffer
    // serves every listing of a thread; one per listing kept would cost its
    // size for every tree the tracker holds.
    thread_local std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
    // The names first, the sizes after: fstatat between getdents64 reads
    // would gain nothing, and the listing stays one consistent pass.
    std::vector<std::string> others;
    bool ended = false;
    while (!ended) {
        errno = 0;
        const bool more = LinuxFolderReading::ReadChunk(
            fd, buffer, marksLastEntry, ended,
            [&](const char* name, size_t length, unsigned char type) {
                const std::string_view view(name, length);
                if (view == "." || view == "..")
                    return;
                (type == DT_DIR ? folders : others).emplace_back(view);
            });
        if (!more)
            break;
    }
    // getdents64 returns 0 at the end and -1 on a failed read.
    if (errno != 0)
        return false;
    files.reserve(others.size());
    File file;
    for (const std::string& name : others) {
        const Kind kind = Stat(fd, name.c_str(), file, statCalls);
        if (kind == Kind::Folder)
            folders.push_back(name);
        else if (kind == Kind::File)
            files.push_back(file);
        unresolved = unresolved || file.unresolved;
    }
    return true;
}
