// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/vfs.h>

// Whether a volume reports every change made to it through inotify. Only
// local file systems do: on network volumes (nfs, cifs), fuse, 9p and
// overlay, changes made by another machine, a daemon or a lower layer reach
// no watch, so a tree there has to be walked in full every pass.
namespace FileSystemKind {

// True for the local file system types known to notify completely; false
// for everything else, types this program does not know included.
bool NotifiesCompletely(decltype(statfs::f_type) type);

// The same for the volume of the open descriptor `fd`; false when it cannot
// be asked.
bool NotifiesCompletelyAt(int fd);

// True for the network file system types (nfs, smb and cifs, 9p, ceph, afs,
// coda, ncp), whose speed is bound by the round trips to a server. Not fuse:
// its type is the same for sshfs and for ntfs-3g on a local disk.
bool IsNetwork(decltype(statfs::f_type) type);

} // namespace FileSystemKind
