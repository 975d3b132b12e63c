// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VolumeReaders.h"

#include "platform/FileSystemKind.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The first byte of a queue/rotational file, '1' for a rotating disk;
// nothing when the file cannot be read.
std::optional<bool> ReadRotational(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char flag = 0;
    const ssize_t read = ::read(fd, &flag, 1);
    ::close(fd);
    if (read != 1)
        return std::nullopt;
    return flag == '1';
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// A disk a hypervisor presents (virtio, Xen): its rotational flag is the
// hypervisor's default, 1 on most, and says nothing of the storage behind
// it, which is most often solid or a host's cache.
bool Virtual(const std::string& folder)
{
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string path(resolved);
    ::free(resolved);
    return path.find("/virtio") != std::string::npos || path.find("/vbd-") != std::string::npos;
}

bool Rotating(const std::string& sysfsRoot, dev_t device)
{
    // A link to the device's folder; device-mapper and md devices have a
    // queue of their own, as whole disks do.
    const std::string folder = sysfsRoot + "/dev/block/" + std::to_string(major(device)) + ':' +
                               std::to_string(minor(device));
    if (Virtual(folder))
        return false;
    if (const std::optional<bool> own = ReadRotational(folder + "/queue/rotational"))
        return *own;
    // A partition's queue is its disk's, the folder above it. The kernel
    // resolves the link before "..", so this is the disk's folder, not
    // dev/block.
    if (Exists(folder + "/partition"))
        return ReadRotational(folder + "/../queue/rotational").value_or(false);
    return false;
}

} // namespace

namespace VolumeReaders {

int For(const std::string& sysfsRoot, dev_t device, int workers)
{
    workers = std::max(workers, 1);
    if (Rotating(sysfsRoot, device))
        return std::min(workers, RotatingDiskReaders);
    return workers;
}

int For(int fd, int workers)
{
    // A network volume is bound by round trips, not by a head: many
    // requests in flight hide them, so it keeps every worker, whatever
    // device number it was given.
    struct statfs volume;
    if (::fstatfs(fd, &volume) == 0 && FileSystemKind::IsNetwork(volume.f_type))
        return std::max(workers, 1);
    struct stat folder;
    if (::fstat(fd, &folder) != 0)
        return std::max(workers, 1);
    return For("/sys", folder.st_dev, workers);
}

} // namespace VolumeReaders
