// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/VolumeBoundary.h"

#include "platform/MountTable.h"
#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps a walk on one volume: OpenChild turns away listed mount points before opening them, then
// Admit compares the opened folder's device, which also catches mounts the table did not list.
VolumeBoundary::VolumeBoundary(std::string root, dev_t device)
    : root_(std::move(root)), device_(device)
{
    Refresh();
}

void VolumeBoundary::Refresh()
{
    mountPoints_ = MountPointsUnder(root_, known_);
}

bool VolumeBoundary::MountPointsChanged() const
{
    bool known = false;
    // A different known_ counts as a change even when both sets are equal.
    return MountPointsUnder(root_, known) != mountPoints_ || known != known_;
}

int VolumeBoundary::OpenChild(int parentFd, const char* name, const std::string& path,
                              struct stat* seen) const
{
    if (!mountPoints_.empty() && Listed(path)) {
        errno = EXDEV;
        return -1;
    }
    // With O_NOFOLLOW, a link in the folder's place fails to open instead of leading elsewhere.
    const int fd = ::openat(parentFd, name, LinuxFolderReading::DirectoryFlags | O_NOFOLLOW);
    return fd < 0 ? -1 : Admit(fd, seen);
}

int VolumeBoundary::Admit(int fd, struct stat* seen) const
{
    struct stat own;
    struct stat& st = seen ? *seen : own;
    const bool statted = ::fstat(fd, &st) == 0;
    if (statted && st.st_dev == device_)
        return fd;
    // Kept before the close, which may overwrite errno.
    const int error = statted ? EXDEV : errno;
    ::close(fd);
    errno = error;
    return -1;
}
