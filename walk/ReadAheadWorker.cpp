// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ReadAheadWorker.h"

#include "platform/BackgroundPriority.h"
#include "walk/BatchReader.h"
#include "walk/LinuxFolderReading.h"
#include "walk/ParallelFolderEnumeratorShared.h"
#include "walk/ReadAhead.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace ReadAhead {

namespace {

// Opens and reads the watched folder `foreseen` names as OpenRoot and the
// first job of its walk would.
void ReadWatchedFolder(Foreseen& foreseen, const ParallelFolderEnumerator::ReadHook& beforeRead,
                       SharedLookups& lookups, std::vector<char>& buffer)
{
    foreseen.readAt = Foreseen::Clock::now();
    FolderEnumerator::RootOpening failure{};
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(foreseen.path, failure);
    struct stat st;
    if (folder && ::fstat(folder->fd, &st) != 0)
        ::close(std::exchange(folder->fd, -1));
    if (!folder || folder->fd < 0)
        return;
    foreseen.device = st.st_dev;
    foreseen.inode = st.st_ino;
    auto anchor = std::make_shared<Anchor>(folder->fd);
    foreseen.anchor = anchor;
    foreseen.rule =
        std::make_shared<const EnteringRule>(std::move(folder->boundary), foreseen.exclusions);
    foreseen.marks = folder->marksLastEntry;
    foreseen.keepPaths = foreseen.rule->NeedsPaths() || bool(beforeRead);
    const Reading reading{.rule = foreseen.rule,
                          .marks = foreseen.marks,
                          .keepPaths = foreseen.keepPaths,
                          .beforeRead = beforeRead};
    foreseen.batch = std::make_shared<Batch>();
    BatchReader(reading, lookups, buffer, foreseen.batch, foreseen.rest, foreseen.tops)
        .Read(Place(), Job{.anchor = std::move(anchor),
                           .relative = {},
                           .path = foreseen.rule->Boundary().Root(),
                           .source = {}});
}

// Under `lock`, which it lets go meanwhile: takes up the next watched folder
// the walk will open and reads it.
void ReadForeseen(ParallelFolderEnumerator::Shared& shared, std::unique_lock<std::mutex>& lock,
                  std::vector<char>& buffer)
{
    auto foreseen = std::make_shared<Foreseen>();
    foreseen->path = std::move(shared.upcoming.front().path);
    foreseen->exclusions = std::move(shared.upcoming.front().exclusions);
    shared.upcoming.pop_front();
    shared.foreseen.push_back(foreseen);
    lock.unlock();
    ReadWatchedFolder(*foreseen, shared.beforeRead, shared.lookups, buffer);
    lock.lock();
    // Passed over by the walk meanwhile, it goes with the last holder.
    foreseen->read = true;
    if (shared.awaitedRoot == foreseen.get())
        shared.done.notify_one();
    shared.WakeAWorker();
}

} // namespace

void RunWorker(std::shared_ptr<ParallelFolderEnumerator::Shared> shared)
{
    // A count runs in the background: it must not slow the user's own work.
    BackgroundPriority::LowerThisThread();
    std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
    std::vector<std::pair<Place, Job>> rest;
    std::vector<std::pair<Place, quint32>> tops;
    std::unique_lock lock(shared->mutex);
    using Clock = std::chrono::steady_clock;
    for (;;) {
        shared->CountLook();
        shared->Sleeps();
        shared->work.wait(lock, [&] {
            return shared->shutdown || shared->MayHelp() || shared->Runnable() ||
                   shared->Foreseeable();
        });
        shared->Wakes();
        if (shared->shutdown)
            return;
        if (shared->MayHelp()) {
            ++shared->helpers;
            const Clock::time_point start = Clock::now();
            shared->lookups.RunOne(lock);
            shared->busy += Clock::now() - start;
            --shared->helpers;
            continue;
        }
        if (!shared->Runnable()) {
            ReadForeseen(*shared, lock, buffer);
            continue;
        }
        auto next = shared->queue.extract(shared->queue.begin());
        const Place place = std::move(next.key());
        Job job = std::move(next.mapped());
        shared->SplitOff(place, job);
        shared->reading.emplace_back(&place, &job);
        ++shared->readers;
        ++shared->jobs;
        const quint64 walk = shared->walk;
        const Reading reading{.rule = shared->rule,
                              .marks = shared->marksLastEntry,
                              .keepPaths = shared->keepPaths,
                              .beforeRead = shared->beforeRead,
                              .shared = shared.get()};
        std::shared_ptr<Batch> batch = shared->TakeSpare();
        // The jobs left are for the others: the next sleeping worker takes
        // one, and wakes the one after.
        shared->WakeAWorker();
        lock.unlock();

        const Clock::time_point start = Clock::now();
        rest.clear();
        tops.clear();
        BatchReader reader(reading, shared->lookups, buffer, batch, rest, tops);
        reader.Read(place, job);
        Q_ASSERT(std::is_sorted(batch->linkedInodes.begin(), batch->linkedInodes.end()));
        const Clock::time_point end = Clock::now();

        lock.lock();
        shared->busy += end - start;
        shared->reading.erase(std::find_if(shared->reading.begin(), shared->reading.end(),
                                           [&](const auto& read) { return read.first == &place; }));
        // Read for a walk that has moved past it, or ended: dropped.
        if (walk == shared->walk) {
            --shared->readers;
            shared->Deliver(batch, tops, rest);
            shared->Learn(place, job, reader.Learned());
        }
        rest.clear();
        job = {};
        shared->Recycle(std::move(batch));
        shared->WakeTheWalk();
        // This worker takes the next job itself; another one only when
        // the read brought more than one.
        shared->WakeAWorker();
    }
}

} // namespace ReadAhead
