// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/WatchRegistry.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/inotify.h>

// No IN_ACCESS, IN_OPEN or IN_CLOSE_NOWRITE: reading changes no size. An
// unlinked file that is still open sends nothing more (IN_EXCL_UNLINK): it
// is no longer in any folder.
const quint32 WatchRegistry::Mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_EXCL_UNLINK;

WatchRegistry::WatchRegistry(int inotifyFd, size_t budget) : fd_(inotifyFd), budget_(budget) {}

int WatchRegistry::Add(int folderFd, Owner owner)
{
    if (Spent())
        return -1;
    // Through the descriptor, so that the watch is on the folder that was
    // opened, whatever its path names meanwhile.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd);
    const int wd = ::inotify_add_watch(fd_, path.c_str(), Mask);
    if (wd < 0)
        return -1;
    std::vector<Owner>& owners = owners_[wd];
    if (owners.empty())
        inUse_.fetch_add(1, std::memory_order_relaxed);
    owners.push_back(owner);
    return wd;
}

void WatchRegistry::Remove(int wd, Owner owner)
{
    const auto found = owners_.find(wd);
    if (found == owners_.end())
        return;
    std::vector<Owner>& owners = found->second;
    const auto mine = std::find(owners.begin(), owners.end(), owner);
    if (mine != owners.end())
        owners.erase(mine);
    if (!owners.empty())
        return;
    owners_.erase(found);
    inUse_.fetch_sub(1, std::memory_order_relaxed);
    ::inotify_rm_watch(fd_, wd);
}

void WatchRegistry::Dropped(int wd)
{
    if (owners_.erase(wd) > 0)
        inUse_.fetch_sub(1, std::memory_order_relaxed);
}

void WatchRegistry::ForgetAll()
{
    owners_.clear();
    inUse_.store(0, std::memory_order_relaxed);
}

std::vector<WatchRegistry::Owner> WatchRegistry::Owners(int wd) const
{
    const auto found = owners_.find(wd);
    return found == owners_.end() ? std::vector<Owner>{} : found->second;
}

size_t WatchRegistry::DefaultBudget()
{
    // The kernel's default when the limit cannot be read.
    size_t limit = 8192;
    if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        unsigned long value = 0;
        if (std::fscanf(file, "%lu", &value) == 1 && value > 0)
            limit = value;
        std::fclose(file);
    }
    return std::max<size_t>(limit / 4, 1);
}
