// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystemKind.h"

#include <algorithm>
#include <array>

namespace {

using Magic = decltype(statfs::f_type);

// The f_type values of linux/magic.h (ntfs3 sets its own, "ntfs").
constexpr std::array<Magic, 12> CompleteTypes = {
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // xfs
    0x9123683E, // btrfs
    0xF2F52010, // f2fs
    0x01021994, // tmpfs
    0x858458f6, // ramfs
    0x4d44,     // vfat, msdos
    0x2011BAB0, // exfat
    0x7366746e, // ntfs3
    0x3434,     // nilfs2
    0x52654973, // reiserfs
    0x15013346, // udf
};

constexpr std::array<Magic, 10> NetworkTypes = {
    0x6969,                         // nfs
    0x517B,                         // smb
    static_cast<Magic>(0xFF534D42), // cifs
    static_cast<Magic>(0xFE534D42), // smb2
    0x01021997,                     // 9p
    0x00C36400,                     // ceph
    0x5346414F,                     // afs
    0x6B414653,                     // kafs
    0x73757245,                     // coda
    0x564C,                         // ncp
};

bool Among(Magic type, const auto& types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

namespace FileSystemKind {

bool NotifiesCompletely(Magic type)
{
    return Among(type, CompleteTypes);
}

bool NotifiesCompletelyAt(int fd)
{
    struct statfs volume;
    return ::fstatfs(fd, &volume) == 0 && NotifiesCompletely(volume.f_type);
}

bool IsNetwork(Magic type)
{
    return Among(type, NetworkTypes);
}

} // namespace FileSystemKind
