// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ReadAhead.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace ReadAhead {

// Looks up the sizes of entries `begin` to `end` of `batch`, names in the
// folder open as `fd`; the entries with more than one name go to `linked`.
void ResolveEntries(int fd, Batch& batch, size_t begin, size_t end,
                    std::vector<std::pair<quint32, ino_t>>& linked);

// The sizes in a large folder are looked up by every worker that is free,
// a stretch of entries each, rather than by the one that read the folder
// while the walk waits for it.
class SharedLookups
{
public:
    SharedLookups(std::mutex& mutex, std::condition_variable& workers)
        : mutex_(mutex), workers_(workers)
    {}

    // Looks up entries `begin` to `end` of `batch`, with help.
    void Resolve(int fd, Batch& batch, size_t begin, size_t end);

    // Under the lock: whether a stretch waits for a worker.
    bool Waiting() const { return !waiting_.empty(); }

    // Under `lock`, which it lets go meanwhile: looks up one stretch.
    void RunOne(std::unique_lock<std::mutex>& lock);

    // Folders with fewer entries than this are looked up by their reader
    // alone.
    static constexpr size_t SharedFrom = 3 * 4096;

private:
    static constexpr size_t StretchEntries = 4096;

    struct Folder
    {
        size_t left;
        std::condition_variable done;
    };

    struct Stretch
    {
        int fd;
        Batch* batch;
        size_t begin;
        size_t end;
        Folder* folder = nullptr;
        std::vector<std::pair<quint32, ino_t>> linked;
    };

    std::mutex& mutex_;
    std::condition_variable& workers_;
    std::deque<Stretch*> waiting_;
};

} // namespace ReadAhead
