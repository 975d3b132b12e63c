// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/AllocatedSize.h"

#include "platform/FileSystem.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Descriptors kept open at most, whatever the depth: the folders further up
// give theirs back and are found again through ".." of their child.
constexpr size_t MaxOpenFolders = 64;

qint64 Blocks(const struct stat& st)
{
    return qint64(st.st_blocks) * 512;
}

// One folder on the way down. Its whole listing is read when it is entered,
// so that only the names of its subfolders wait while the walk is below it.
struct Folder
{
    int fd = -1; // -1 while given back, or when it could not be found again
    ino_t inode = 0;
    std::vector<std::string> subfolders; // on the walk's volume, not yet entered
};

class Walk
{
public:
    explicit Walk(dev_t device) : device_(device) {}

    qint64 total = 0;

    // Adds the blocks of every entry of the open folder `fd` and keeps the
    // names of its subfolders on the same volume. An entry that cannot be
    // stat'd adds nothing, as du leaves it out. A folder on another volume
    // is a mount point: du -x leaves it out whole, its own blocks too (what
    // it stats is the root of the other volume).
    void Read(int fd, std::vector<std::string>& subfolders)
    {
        const int listingFd = ::dup(fd);
        DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
        if (!listing) {
            if (listingFd >= 0)
                ::close(listingFd);
            return;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
                continue;
            if (st.st_dev != device_)
                continue;
            if (S_ISDIR(st.st_mode)) {
                subfolders.emplace_back(name);
            } else if (st.st_nlink > 1 && !linked_.insert({st.st_dev, st.st_ino}).second) {
                continue; // met before under another name
            }
            total += Blocks(st);
        }
        ::closedir(listing);
    }

    // The folder `name` inside the open folder `parentFd`, open and on the
    // walk's volume, or -1.
    int Open(int parentFd, const std::string& name, ino_t& inode) const
    {
        const int fd = ::openat(parentFd, name.c_str(), DirectoryFlags | O_NOFOLLOW);
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != device_) {
            ::close(fd);
            return -1;
        }
        inode = st.st_ino;
        return fd;
    }

    // Finds `folder` again as the parent of the open folder `childFd`; if it
    // is not the same folder any more (the tree was moved meanwhile), what
    // was left of it is not walked.
    void Reopen(Folder& folder, int childFd) const
    {
        const int fd = childFd >= 0 ? ::openat(childFd, "..", DirectoryFlags) : -1;
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == folder.inode) {
            folder.fd = fd;
            return;
        }
        if (fd >= 0)
            ::close(fd);
        folder.subfolders.clear();
    }

private:
    dev_t device_;
    std::set<std::pair<dev_t, ino_t>> linked_;
};

} // namespace

namespace AllocatedSize {

qint64 Count(const QByteArray& path)
{
    // The watched folder itself may be reached through a link, since the
    // user named it, as the count does; nothing below it is.
    const int rootFd = FileSystem::OpenPath(path, DirectoryFlags);
    if (rootFd < 0)
        return -1;
    struct stat rootStat;
    if (::fstat(rootFd, &rootStat) != 0) {
        ::close(rootFd);
        return -1;
    }

    Walk walk(rootStat.st_dev);
    walk.total = Blocks(rootStat);
    // An explicit stack rather than recursion: any depth is walked in
    // constant stack space, with at most MaxOpenFolders descriptors.
    std::vector<Folder> stack;
    stack.push_back({rootFd, rootStat.st_ino, {}});
    walk.Read(rootFd, stack.back().subfolders);
    size_t firstOpen = 0;

    while (!stack.empty()) {
        Folder& top = stack.back();
        if (!top.subfolders.empty() && top.fd >= 0) {
            const std::string name = std::move(top.subfolders.back());
            top.subfolders.pop_back();
            ino_t inode = 0;
            const int fd = walk.Open(top.fd, name, inode);
            // A folder that cannot be opened still counted its own blocks.
            if (fd < 0)
                continue;
            Folder child{fd, inode, {}};
            walk.Read(fd, child.subfolders);
            stack.push_back(std::move(child));
            while (stack.size() - firstOpen > MaxOpenFolders) {
                Folder& oldest = stack[firstOpen++];
                if (oldest.fd >= 0)
                    ::close(oldest.fd);
                oldest.fd = -1;
            }
            continue;
        }
        const int fd = top.fd;
        if (stack.size() >= 2) {
            Folder& parent = stack[stack.size() - 2];
            if (parent.fd < 0)
                walk.Reopen(parent, fd);
            firstOpen = std::min(firstOpen, stack.size() - 2);
        }
        if (fd >= 0)
            ::close(fd);
        stack.pop_back();
    }
    return walk.total;
}

} // namespace AllocatedSize
