// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/SharedLookups.h"

#include "walk/LinuxFolderReading.h"

#include <algorithm>

namespace ReadAhead {

// Spreads the size lookups of one folder's entries over several workers. Resolve cuts the range
// into stretches, queues them under the shared mutex and works through the queue with RunOne,
// which helping workers call too. Each stretch gathers its linked inodes apart, so the lookups
// themselves run without the lock.
void ResolveEntries(int fd, Batch& batch, size_t begin, size_t end,
                    std::vector<std::pair<quint32, ino_t>>& linked)
{
    for (size_t i = begin; i < end; ++i) {
        Entry& entry = batch.entries[i];
        if (entry.flags & (IsDirectory | Excluded))
            continue;
        const LinuxFolderReading::Resolved resolved =
            LinuxFolderReading::Resolve(fd, batch.Name(entry));
        entry.value = resolved.size;
        entry.allocated = resolved.allocated;
        if (resolved.unreadable)
            entry.flags |= Unresolved;
        if (resolved.isDirectory)
            entry.flags |= IsDirectory;
        if (resolved.linked) {
            entry.flags |= Linked;
            linked.emplace_back(quint32(i), resolved.inode);
        }
    }
}

void SharedLookups::Resolve(int fd, Batch& batch, size_t begin, size_t end)
{
    std::vector<Stretch> stretches;
    // With begin 0 and end 10000 the stretches are 0 to 4096, 4096 to 8192 and 8192 to 10000.
    for (size_t from = begin; from < end; from += StretchEntries)
        stretches.push_back({.fd = fd,
                             .batch = &batch,
                             .begin = from,
                             .end = std::min(end, from + StretchEntries),
                             .linked = {}});
    Folder folder{stretches.size(), {}};
    std::unique_lock lock(mutex_);
    for (Stretch& stretch : stretches) {
        // The queue holds pointers into this call's locals, so stretches must not grow from here
        // on, nor Resolve return before left is 0.
        stretch.folder = &folder;
        waiting_.push_back(&stretch);
    }
    workers_.notify_all();
    // This worker takes stretches too, until none is left waiting, then
    // waits for the ones taken by others.
    while (folder.left > 0) {
        if (!waiting_.empty())
            RunOne(lock);
        else
            folder.done.wait(lock);
    }
    lock.unlock();
    // Joined in stretch order, whichever worker finished first, so linkedInodes stays sorted by
    // entry index.
    for (const Stretch& stretch : stretches)
        batch.linkedInodes.insert(batch.linkedInodes.end(), stretch.linked.begin(),
                                  stretch.linked.end());
}

void SharedLookups::RunOne(std::unique_lock<std::mutex>& lock)
{
    Stretch* stretch = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    ResolveEntries(stretch->fd, *stretch->batch, stretch->begin, stretch->end, stretch->linked);
    lock.lock();
    // Notified under the lock: the folder lives on Resolve's stack and may be gone once the lock
    // is released.
    if (--stretch->folder->left == 0)
        stretch->folder->done.notify_one();
}

} // namespace ReadAhead
