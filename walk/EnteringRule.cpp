// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/EnteringRule.h"

#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

// Decides whether a folder is entered by asking the patterns first and the volume boundary second,
// and turns a failed opening into an Outcome. Enter opens by name, Admit checks a folder already
// open, and both read errno straight after the boundary's call, before anything else can change
// it. Paths are matched against the patterns relative to the watched folder.
EnteringRule::EnteringRule(VolumeBoundary boundary, ExclusionRules exclusions)
    : boundary_(std::move(boundary)), exclusions_(std::move(exclusions))
{}

int EnteringRule::Enter(int parentFd, const char* name, const std::string& path, Outcome& outcome,
                        qint64* allocated) const
{
    // Set first, so that the early return for an excluded folder leaves 0 too.
    if (allocated)
        *allocated = 0;
    if (Excludes(path, true)) {
        outcome = Outcome::Excluded;
        return -1;
    }
    struct stat st;
    const int fd = boundary_.OpenChild(parentFd, name, path, allocated ? &st : nullptr);
    outcome = fd >= 0 ? Outcome::Entered : OutcomeAfter(errno);
    if (!allocated)
        return fd;
    if (fd >= 0) {
        *allocated = LinuxFolderReading::Allocated(st);
    } else if (outcome == Outcome::Unreadable &&
               ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
               S_ISDIR(st.st_mode) && st.st_dev == boundary_.Device()) {
        // du counts the blocks of a folder it cannot read, not what is in it.
        *allocated = LinuxFolderReading::Allocated(st);
    }
    return fd;
}

int EnteringRule::Admit(int fd, Outcome& outcome, qint64* allocated) const
{
    struct stat st;
    const int admitted = boundary_.Admit(fd, allocated ? &st : nullptr);
    outcome = admitted >= 0 ? Outcome::Entered : OutcomeAfter(errno);
    if (allocated)
        *allocated = admitted >= 0 ? LinuxFolderReading::Allocated(st) : 0;
    return admitted;
}

EnteringRule::Outcome EnteringRule::OutcomeAfter(int error)
{
    // Asked first, so that a passing shortage is reported apart from a folder that is closed to
    // the user.
    if (LinuxFolderReading::OutOfDescriptors(error))
        return Outcome::OutOfDescriptors;
    return LinuxFolderReading::UnreadableAfter(error) ? Outcome::Unreadable : Outcome::NotEntered;
}

bool EnteringRule::Excludes(std::string_view path, bool isFolder) const
{
    return !exclusions_.Empty() && exclusions_.Excludes(Relative(path), isFolder);
}

std::string_view EnteringRule::Relative(std::string_view path) const
{
    const std::string& root = boundary_.Root();
    // Skips the root and the '/' after it: with root "/data", "/data/a/b" starts at 6 and gives
    // "a/b"; the root "/" is its own separator, so 1 is enough. The watched folder itself gives an
    // empty path.
    const size_t start = root == "/" ? 1 : root.size() + 1;
    return path.size() > start ? path.substr(start) : std::string_view();
}

std::string EnteringRule::ChildPath(std::string_view parent, std::string_view name)
{
    std::string path(parent);
    Descend(path, name);
    return path;
}

void EnteringRule::Descend(std::string& path, std::string_view name)
{
    if (path != "/")
        path += '/';
    path += name;
}
