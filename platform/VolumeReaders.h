// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>

// How many read-ahead workers should read one walk of a volume. The
// workers' number follows the processors; the volume may want fewer.
namespace VolumeReaders {

// The most workers that read a rotating disk at once. Parallel readers ask
// for folders spread over the disk, and each switch between them is a seek:
// a second reader keeps a request queued while the head serves the first,
// so the disk never waits for the walk, but more only add seeks.
inline constexpr int RotatingDiskReaders = 2;

// The number of `workers` (at least 1) that should read the folder open as
// `fd`: at most RotatingDiskReaders on a rotating disk, all of them on
// anything else, a virtual machine's virtio or Xen disk included whatever
// it says of itself. That includes a volume whose device cannot be told (no
// block device, as tmpfs, btrfs or fuse-sshfs; a device /sys does not know;
// a rotational flag that cannot be read), where the workers stay as they
// were before the volume was asked.
int For(int fd, int workers);

// The same for a volume on the block device `device`, as the sysfs mounted
// at `sysfsRoot` describes it.
int For(const std::string& sysfsRoot, dev_t device, int workers);

} // namespace VolumeReaders
