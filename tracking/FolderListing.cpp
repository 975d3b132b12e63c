// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/FolderListing.h"

#include "walk/EnteringRule.h"
#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FolderListing::Filter::Active() const
{
    return rule && !rule->Exclusions().Empty();
}

bool FolderListing::Filter::Excludes(std::string_view name, bool isFolder) const
{
    return Active() && rule->Excludes(EnteringRule::ChildPath(folder, name), isFolder);
}

FolderListing::Kind FolderListing::Stat(int fd, const char* name, File& file, quint64& statCalls)
{
    ++statCalls;
    file = File();
    file.name = name;
    const LinuxFolderReading::Resolved resolved = LinuxFolderReading::Resolve(fd, name);
    // What cannot be looked at counts as nothing, as in a walk.
    if (resolved.gone)
        return Kind::Gone;
    if (resolved.unreadable) {
        file.unresolved = true;
        return Kind::File;
    }
    if (resolved.isDirectory)
        return Kind::Folder;
    file.inode = resolved.inode;
    file.space = {resolved.size, resolved.allocated};
    file.linked = resolved.linked;
    file.links = resolved.links;
    return Kind::File;
}

bool FolderListing::Read(int fd, bool marksLastEntry, quint64& statCalls, const Filter& filter)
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
    // With whether the listing gave their kind.
    std::vector<std::pair<std::string, bool>> others;
    const bool filtering = filter.Active();
    bool ended = false;
    while (!ended) {
        errno = 0;
        const bool more = LinuxFolderReading::ReadChunk(
            fd, buffer, marksLastEntry, ended,
            [&](const char* name, size_t length, unsigned char type) {
                const std::string_view view(name, length);
                if (view == "." || view == "..")
                    return;
                const bool known = type != DT_UNKNOWN;
                if (filtering && known && filter.Excludes(view, type == DT_DIR)) {
                    leftOut = true;
                    return;
                }
                if (type == DT_DIR)
                    folders.emplace_back(view);
                else
                    others.emplace_back(std::string(view), known);
            });
        if (!more)
            break;
    }
    // getdents64 returns 0 at the end and -1 on a failed read.
    if (errno != 0)
        return false;
    files.reserve(others.size());
    File file;
    for (const auto& [name, known] : others) {
        const Kind kind = Stat(fd, name.c_str(), file, statCalls);
        if (filtering && !known && kind != Kind::Gone &&
            filter.Excludes(name, kind == Kind::Folder)) {
            leftOut = true;
            continue;
        }
        if (kind == Kind::Folder)
            folders.push_back(name);
        else if (kind == Kind::File)
            files.push_back(file);
        unresolved = unresolved || file.unresolved;
    }
    return true;
}

std::optional<size_t> FolderListing::CountNames(int fd, bool marksLastEntry)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return std::nullopt;
    thread_local std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
    size_t names = 0;
    bool ended = false;
    bool failed = false;
    while (!ended) {
        LinuxFolderReading::ReadChunk(
            fd, buffer, marksLastEntry, ended,
            [&](const char* name, size_t length, unsigned char) {
                const std::string_view view(name, length);
                if (view != "." && view != "..")
                    ++names;
            },
            &failed);
    }
    if (failed)
        return std::nullopt;
    return names;
}
