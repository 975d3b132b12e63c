// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/FolderOpener.h"

#include "tracking/TreeReading.h"
#include "walk/LinuxFolderReading.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps a stack of open descriptors, one per folder below the root, each opened relative to the
// one before it. Successive chains reuse the prefix whose ids match, without checking its device
// and inode again.
int FolderOpener::Open(const std::vector<Step>& chain)
{
    if (chain.size() > TreeReading::MaxDepth) {
        errno = EMFILE;
        return -1;
    }
    // Keep what the chain shares with the one opened last.
    size_t kept = 0;
    // The root is not in open_, so open_[i] pairs with chain[i + 1]: holding 5, 7 and given root,
    // 5, 9, kept stops at 1, 7 is closed and 9 opens under 5.
    while (kept < open_.size() && kept + 1 < chain.size() &&
           open_[kept].first == chain[kept + 1].id)
        ++kept;
    while (open_.size() > kept) {
        ::close(open_.back().second);
        open_.pop_back();
    }
    for (size_t i = kept + 1; i < chain.size(); ++i) {
        const int parent = open_.empty() ? rootFd_ : open_.back().second;
        const int fd = ::openat(parent, chain[i].name->c_str(),
                                LinuxFolderReading::DirectoryFlags | O_NOFOLLOW);
        // The ancestors opened so far stay in open_ for the next call.
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != chain[i].device || st.st_ino != chain[i].inode) {
            ::close(fd);
            // Set after close, which may itself change errno.
            errno = ESTALE;
            return -1;
        }
        open_.emplace_back(chain[i].id, fd);
    }
    return open_.empty() ? rootFd_ : open_.back().second;
}

void FolderOpener::ForgetFrom(quint32 id)
{
    // Entries after the match lie below it; an id not held closes nothing.
    const auto from = std::find_if(open_.begin(), open_.end(),
                                   [id](const auto& kept) { return kept.first == id; });
    for (auto at = from; at != open_.end(); ++at)
        ::close(at->second);
    open_.erase(from, open_.end());
}

void FolderOpener::Forget()
{
    for (const auto& [id, fd] : open_)
        ::close(fd);
    // Emptied so that a later Forget, as from the destructor, closes no descriptor twice.
    open_.clear();
}
