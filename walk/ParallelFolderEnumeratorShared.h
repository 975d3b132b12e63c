// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ParallelFolderEnumerator.h"
#include "walk/ReadAhead.h"
#include "walk/SharedLookups.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// What the walk and the workers share, all of it under `mutex`: the jobs
// queued, the folders read and waiting for the walk, and the tree of the
// walk under way.
struct ParallelFolderEnumerator::Shared
{
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    ReadAhead::SharedLookups lookups{mutex, work};
    // Both maps are keyed in the walk's order (see Place): the first key is
    // the earliest folder the walk may still open.
    std::map<Place, ReadAhead::Job> queue;
    // A folder read at the top of a batch, waiting for the walk; `entries`
    // is what its part of the batch holds.
    struct Ready
    {
        Top top;
        size_t entries;
    };
    std::map<Place, Ready> ready;
    // The jobs being read now, stopped walks' readings included until they
    // end.
    std::vector<std::pair<const Place*, const ReadAhead::Job*>> reading;
    // The walk will open nothing before this place any more.
    Place threshold;
    size_t entriesAhead = 0;
    quint64 walk = 0;
    bool shutdown = false;
    std::vector<std::shared_ptr<Batch>> spare;
    // Wake-ups cost more than the work between them: workers are woken only
    // when they sleep and there is something for them; the walk, waiting,
    // once its folder is in and the workers are well ahead of it (or can go
    // no further), so that it goes through many batches before it waits
    // again.
    int sleeping = 0;
    const Place* awaited = nullptr;

    // Spreading the reading over the workers. A worker that sleeps is
    // hungry until a reader hands it work: a reader that has read
    // YieldAfter entries and sees a hungry worker ends its job at the next
    // subfolder (ClaimHungry), leaving the rest to the queue. Read without
    // the lock by readers, written under it.
    std::atomic<int> hungry = 0;
    int claimed = 0;
    int workers = 0;
    // How many workers may read for the walk under way at once, and how
    // many do: its jobs being read, and stretches of its lookups.
    int walkWorkers = INT_MAX;
    int readers = 0;
    int helpers = 0;

    // What ParallelFolderEnumerator::Stats reports, since the walk began.
    std::chrono::steady_clock::time_point walkStarted;
    std::chrono::steady_clock::duration busy{};
    quint64 jobs = 0;
    quint64 walkWaits = 0;
    std::chrono::steady_clock::duration walkWaiting{};
    quint64 looks = 0;
    quint64 readyAtLooks = 0;

    // The tree of the walk under way.
    std::shared_ptr<const EnteringRule> rule;
    bool marksLastEntry = false;
    bool keepPaths = false;
    ReadHook beforeRead;
    Bound bound{};

    // The watched folders the caller will open next (Expect), not yet taken
    // up, and the first few of them, read or being read ahead, in order.
    std::deque<WatchedRoot> upcoming;
    std::deque<std::shared_ptr<ReadAhead::Foreseen>> foreseen;
    size_t foreseenAtMost = 0;
    const ReadAhead::Foreseen* awaitedRoot = nullptr;

    // A worker may take up the next watched folder: none of the walk's own
    // jobs may start (Runnable first), and fewer are read ahead than allowed.
    bool Foreseeable() const { return !upcoming.empty() && foreseen.size() < foreseenAtMost; }

    // A batch read, into the walk under way: its folders read at the top of
    // a batch go to the walk, the jobs left over to the queue.
    void Deliver(const std::shared_ptr<Batch>& batch, std::vector<std::pair<Place, quint32>>& tops,
                 std::vector<std::pair<Place, ReadAhead::Job>>& rest);

    // Wakes a worker when one sleeps and there is work for it, of the walk
    // or ahead of it. Each worker that takes a job wakes the next while
    // jobs that may start are left, so that one delivery of many jobs
    // reaches many workers without the walk's thread waking them all.
    void WakeAWorker();

    // A worker goes to sleep, or wakes.
    void Sleeps();
    void Wakes();
    // Under no lock: a reader that may end its job for a hungry worker; true
    // when it should, and the worker counts as fed.
    bool ClaimHungry();
    // Jobs that may start now; a worker's look for one is counted.
    size_t ReadyJobs();
    void CountLook() { ++looks, readyAtLooks += ReadyJobs(); }
    // Whether another worker may read for the walk now.
    bool RoomForReader() const { return readers + helpers < walkWorkers; }
    // Whether a worker may look up a stretch of a large folder.
    bool MayHelp() const { return lookups.Waiting() && RoomForReader(); }
    // A new walk: what it may have, and its figures from nothing.
    void StartWalk(int limit);
    void WakeTheWalk();

    bool Passed(const Place& place) const { return place < threshold; }

    bool BeingRead(const Place& place) const;

    // Every holder of a batch lets it go here, under the lock: the last one
    // keeps it for the workers.
    void Recycle(std::shared_ptr<const Batch> batch);

    std::shared_ptr<Batch> TakeSpare();

    // The subfolders of a large folder are read by several workers side by
    // side: a job takes the first of them, the rest waits for the next one.
    // While workers are idle, or fewer jobs are queued than Wanted, a piece
    // is a few subfolders (one with a large subtree, more with small ones);
    // else ChunkEntries entries.
    void SplitOff(const Place& place, ReadAhead::Job& job);
    // Where the first piece of `job` ends: with `bySubfolder`, after as
    // many subfolders as are worth a job of their own; else, or at most,
    // ChunkEntries entries on. job.end when it is one piece.
    quint32 FirstPieceEnd(const ReadAhead::Job& job, bool bySubfolder) const;
    // A job of subfolders (at `place`) found each held `subtreeEntries`
    // entries: so will, it is guessed, those of the rest of their folder,
    // when it is queued still as one piece and knows nothing yet.
    void Learn(const Place& place, const ReadAhead::Job& job, quint32 subtreeEntries);
    // Queues `job` (at `place`) up to entry `cut`; the rest stays in hand.
    void CutOff(Place& place, ReadAhead::Job& job, quint32 cut);
    // Whether the read-ahead may grow: fewer folders and entries ahead than
    // the bound allows.
    bool RoomAhead() const
    {
        return ready.size() + reading.size() < bound.batches && entriesAhead < bound.entries;
    }
    // Whether more jobs would have workers to read them now: room ahead and
    // for another reader, and a worker idle or few jobs queued. Held by the
    // bound, the workers are left with coarse jobs.
    bool CutFiner() const
    {
        return RoomAhead() && RoomForReader() && (sleeping > 0 || queue.size() < Wanted());
    }
    size_t Wanted() const { return 2 * size_t(std::min(workers, walkWorkers)); }

    // Queues a job unless the walk has passed every folder it would read.
    void Enqueue(Place place, ReadAhead::Job job);

    void Publish(Place place, Ready read);

    // The walk goes on to the folder at `place`: what lies before it goes,
    // and the job that reads it may start.
    void MoveOn(const Place& place);

    void DropPassed();
    void DropAll();

    // A job may start when the walk needs it now, or when the read-ahead
    // has room.
    //
    // This keeps the walk going whatever the bound. The folder the walk
    // waits for is at the threshold, and when its job is queued that job is
    // the first (DropPassed keys a job the walk has moved into at the
    // threshold), so a worker may always take it. And a job that may start
    // is never left with every worker asleep: a worker asks again under the
    // lock before it sleeps, so only the walk's own changes could strand
    // one, and each of those that can let a job start (the threshold moved,
    // listings taken or dropped) ends in WakeAWorker in the same hold of the
    // lock.
    bool Runnable();
};
