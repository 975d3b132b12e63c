// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ReadAheadWorker.h"

#include "platform/BackgroundPriority.h"
#include "walk/BatchReader.h"
#include "walk/LinuxFolderReading.h"
#include "walk/ParallelFolderEnumeratorShared.h"
#include "walk/ReadAhead.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ReadAhead {

void RunWorker(std::shared_ptr<ParallelFolderEnumerator::Shared> shared)
{
    // A count runs in the background: it must not slow the user's own work.
    BackgroundPriority::LowerThisThread();
    std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
    std::vector<std::pair<Place, Job>> rest;
    std::vector<std::pair<Place, quint32>> tops;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->sleeping;
        shared->work.wait(lock, [&] {
            return shared->shutdown || shared->lookups.Waiting() || shared->Runnable();
        });
        --shared->sleeping;
        if (shared->shutdown)
            return;
        if (shared->lookups.Waiting()) {
            shared->lookups.RunOne(lock);
            continue;
        }
        auto next = shared->queue.extract(shared->queue.begin());
        const Place place = std::move(next.key());
        Job job = std::move(next.mapped());
        shared->SplitOff(place, job);
        shared->reading.emplace_back(&place, &job);
        const quint64 walk = shared->walk;
        const Reading reading{.boundary = shared->boundary,
                              .marks = shared->marksLastEntry,
                              .keepPaths = shared->keepPaths,
                              .beforeRead = shared->beforeRead};
        std::shared_ptr<Batch> batch = shared->TakeSpare();
        lock.unlock();

        rest.clear();
        tops.clear();
        BatchReader(reading, shared->lookups, buffer, batch, rest, tops).Read(place, job);
        Q_ASSERT(std::is_sorted(batch->linkedInodes.begin(), batch->linkedInodes.end()));

        lock.lock();
        shared->reading.erase(std::find_if(shared->reading.begin(), shared->reading.end(),
                                           [&](const auto& read) { return read.first == &place; }));
        // Read for a walk that has moved past it, or ended: dropped.
        if (walk == shared->walk) {
            for (size_t i = 0; i < tops.size(); ++i) {
                const FolderListing& first = batch->folders[tops[i].second];
                const size_t end = i + 1 < tops.size() ? batch->folders[tops[i + 1].second].first
                                                       : batch->entries.size();
                shared->Publish(std::move(tops[i].first),
                                {.top = {.batch = batch, .folder = tops[i].second},
                                 .entries = end - first.first + TopCost});
            }
            for (auto& [child, childJob] : rest)
                shared->Enqueue(std::move(child), std::move(childJob));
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
