// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ParallelFolderEnumeratorShared.h"

#include <algorithm>

using ReadAhead::IsDirectory;
using ReadAhead::Job;
using ReadAhead::ReadApart;
using ReadAhead::SpareBatches;
using ReadAhead::UnknownSubtreeEntries;
using ReadAhead::WakeWalkAhead;
using ReadAhead::YieldAfter;

// The caller holds the lock. Asking Runnable also drops what the walk has passed, so a call can
// change both maps even when nobody is woken.
void ParallelFolderEnumerator::Shared::WakeAWorker()
{
    if (sleeping > 0 && (Runnable() || Foreseeable()))
        work.notify_one();
}

void ParallelFolderEnumerator::Shared::WakeTheWalk()
{
    // The last two conditions matter when the entries ahead never reach WakeWalkAhead, as in a
    // small tree: with no job being read, or none that may start, waiting longer would bring the
    // walk nothing more.
    if (awaited && ready.count(*awaited) &&
        (entriesAhead >= WakeWalkAhead || reading.empty() || !Runnable()))
        done.notify_one();
}

bool ParallelFolderEnumerator::Shared::BeingRead(const Place& place) const
{
    return std::any_of(reading.begin(), reading.end(),
                       [&](const auto& read) { return read.second->Reads(*read.first, place); });
}

void ParallelFolderEnumerator::Shared::Recycle(std::shared_ptr<const Batch> batch)
{
    // A count of one means the argument is the last holder, so no one else can still read the
    // batch when it is emptied. One that is not kept is simply let go with the argument.
    if (batch && batch.use_count() == 1 && spare.size() < SpareBatches && batch->WorthKeeping()) {
        auto emptied = std::const_pointer_cast<Batch>(std::move(batch));
        emptied->Clear();
        spare.push_back(std::move(emptied));
    }
}

std::shared_ptr<ParallelFolderEnumerator::Batch> ParallelFolderEnumerator::Shared::TakeSpare()
{
    if (spare.empty())
        return std::make_shared<Batch>();
    std::shared_ptr<Batch> batch = std::move(spare.back());
    spare.pop_back();
    return batch;
}

void ParallelFolderEnumerator::Shared::Sleeps()
{
    ++sleeping;
    // With three workers asleep and one claimed, hungry is 2. Readers see it without the lock, so
    // it is only a hint, which ClaimHungry checks again under the lock.
    hungry.store(std::max(0, sleeping - claimed), std::memory_order_relaxed);
}

void ParallelFolderEnumerator::Shared::Wakes()
{
    --sleeping;
    // Woken for the work a reader left it, or for other work: fed either way.
    if (claimed > 0)
        --claimed;
    hungry.store(std::max(0, sleeping - claimed), std::memory_order_relaxed);
}

// Takes the mutex itself, so a caller must not hold it already. Counting the claim keeps two
// readers from both ending their jobs for the same sleeper.
bool ParallelFolderEnumerator::Shared::ClaimHungry()
{
    const std::lock_guard lock(mutex);
    // Only a worker that would find nothing to do is hungry: not one held
    // by the bound, by the walk's limit, or with a job already waiting.
    if (sleeping - claimed <= 0 || readers >= walkWorkers || ReadyJobs() > 0 || !RoomAhead())
        return false;
    ++claimed;
    hungry.store(std::max(0, sleeping - claimed), std::memory_order_relaxed);
    return true;
}

size_t ParallelFolderEnumerator::Shared::ReadyJobs()
{
    DropPassed();
    if (queue.empty() || !RoomForReader())
        return 0;
    if (RoomAhead())
        return queue.size();
    // Without room ahead only the job the walk needs may start, and after DropPassed that can only
    // be the first one.
    const auto& [place, job] = *queue.begin();
    return job.Reads(place, threshold) ? 1 : 0;
}

void ParallelFolderEnumerator::Shared::StartWalk(int limit)
{
    walkWorkers = limit > 0 ? limit : INT_MAX;
    walkStarted = std::chrono::steady_clock::now();
    busy = walkWaiting = {};
    jobs = walkWaits = looks = readyAtLooks = 0;
}

quint32 ParallelFolderEnumerator::Shared::FirstPieceEnd(const Job& job, bool bySubfolder) const
{
    // Taking the minimum of the rest and the chunk, before adding, keeps the end within the job:
    // 1300 entries from 0 give 512, while 300 give 300, the job's own end.
    const quint32 chunkEnd = job.next + std::min(job.end - job.next, ChunkEntries);
    if (!bySubfolder)
        return chunkEnd;
    // Enough subfolders for YieldAfter entries, as far as the ones read
    // before tell (one when none was), and a share of the folder's rest
    // among the jobs wanted; within a chunk, so that a folder of a million
    // files and few subfolders is not gone through under the lock.
    const size_t subtree = job.subtreeEntries > 0 ? job.subtreeEntries : UnknownSubtreeEntries;
    // Subtrees of 40 entries give 6 subfolders a piece; those of 1000 would give 0, which is
    // raised to 1.
    const auto subfolders = quint32(std::max<size_t>(1, YieldAfter / subtree));
    const quint32 span = std::max<quint32>(1, quint32((job.end - job.next) / Wanted()));
    const Batch& source = *job.source;
    const ReadAhead::FolderListing& listing = source.folders[job.folder];
    quint32 met = 0;
    for (quint32 i = job.next; i < std::min(chunkEnd, listing.count); ++i) {
        const ReadAhead::Entry& entry = source.entries[listing.first + i];
        if (!(entry.flags & IsDirectory) || entry.value != ReadApart)
            continue;
        // Both measures must be met, and the cut falls on a subfolder still to be read, which
        // becomes the first of the next piece. With 1600 entries left and 8 jobs wanted, a piece
        // spans at least 200 entries.
        if (met >= subfolders && i - job.next >= span)
            return i;
        ++met;
    }
    return chunkEnd;
}

void ParallelFolderEnumerator::Shared::Learn(const Place& place, const Job& job,
                                             quint32 subtreeEntries)
{
    if (!job.Continues() || subtreeEntries == 0)
        return;
    Place after = place;
    // Cut keys the rest at the entry where the piece before it ends, so this finds it. If a worker
    // has taken it, or it was keyed anew further on, nothing is learned.
    after.back() = job.end;
    const auto rest = queue.find(after);
    // The same place can name another folder once a new walk has begun, so the listing must match
    // too. An estimate already there is kept.
    if (rest != queue.end() && rest->second.source == job.source &&
        rest->second.folder == job.folder && rest->second.subtreeEntries == 0)
        rest->second.subtreeEntries = subtreeEntries;
}

namespace {

// Cuts `job`, at `place`, before entry `cut`: it keeps the subfolders before
// it, and the piece after it is returned with its own place.
std::pair<ParallelFolderEnumerator::Place, Job> Cut(const ParallelFolderEnumerator::Place& place,
                                                    Job& job, quint32 cut)
{
    // Cutting entries 0 to 1000 at place {3, 0} before 512 leaves 0 to 512 there and returns 512
    // to 1000 at {3, 512}. The last index of a place stays equal to the job's `next`.
    Job later = job;
    later.next = cut;
    job.end = cut;
    ParallelFolderEnumerator::Place laterPlace = place;
    laterPlace.back() = cut;
    return {std::move(laterPlace), std::move(later)};
}

} // namespace

void ParallelFolderEnumerator::Shared::CutOff(Place& place, Job& job, quint32 cut)
{
    // The cut comes first, because queuing moves both place and job away before they are filled
    // with the rest.
    auto later = Cut(place, job, cut);
    queue.emplace(std::move(place), std::move(job));
    place = std::move(later.first);
    job = std::move(later.second);
}

void ParallelFolderEnumerator::Shared::SplitOff(const Place& place, Job& job)
{
    if (!job.Continues())
        return;
    const bool bySubfolder = CutFiner();
    const quint32 cut = FirstPieceEnd(job, bySubfolder);
    if (cut >= job.end)
        return;
    // Unlike in CutOff, the first piece stays with the caller and the rest is queued.
    queue.insert(Cut(place, job, cut));
}

void ParallelFolderEnumerator::Shared::Enqueue(Place place, Job job)
{
    if (Passed(place)) {
        if (!job.Reads(place, threshold))
            return;
        // The walk went on to a later subfolder of the same folder.
        job.next = threshold.back();
        place.back() = threshold.back();
    }
    // Enough jobs for every worker, a piece each, the rest in one.
    while (job.Continues() && queue.size() + 1 < Wanted() && CutFiner()) {
        const quint32 cut = FirstPieceEnd(job, true);
        if (cut >= job.end)
            break;
        CutOff(place, job, cut);
    }
    queue.emplace(std::move(place), std::move(job));
}

void ParallelFolderEnumerator::Shared::Publish(Place place, Ready read)
{
    if (Passed(place))
        return Recycle(std::move(read.top.batch));
    entriesAhead += read.entries;
    ready.emplace(std::move(place), std::move(read));
}

void ParallelFolderEnumerator::Shared::Deliver(const std::shared_ptr<Batch>& batch,
                                               std::vector<std::pair<Place, quint32>>& tops,
                                               std::vector<std::pair<Place, Job>>& rest)
{
    for (size_t i = 0; i < tops.size(); ++i) {
        const ReadAhead::FolderListing& first = batch->folders[tops[i].second];
        // A folder's share runs to the first entry of the next top, its subtree included: tops at
        // entries 0 and 300 of 1000 count 300 and 700, plus TopCost each.
        const size_t end =
            i + 1 < tops.size() ? batch->folders[tops[i + 1].second].first : batch->entries.size();
        Publish(std::move(tops[i].first), {.top = {.batch = batch, .folder = tops[i].second},
                                           .entries = end - first.first + ReadAhead::TopCost});
    }
    for (auto& [child, childJob] : rest)
        Enqueue(std::move(child), std::move(childJob));
}

void ParallelFolderEnumerator::Shared::MoveOn(const Place& place)
{
    // The threshold must move first, since DropPassed measures against it. Either change can let a
    // job start, hence the wake-up last.
    threshold = place;
    DropPassed();
    WakeAWorker();
}

void ParallelFolderEnumerator::Shared::DropPassed()
{
    while (!ready.empty() && Passed(ready.begin()->first)) {
        entriesAhead -= ready.begin()->second.entries;
        // The batch is moved out before the erase, so that the map's own reference does not keep
        // Recycle from seeing the last holder.
        Recycle(std::move(ready.begin()->second.top.batch));
        ready.erase(ready.begin());
    }
    while (!queue.empty() && Passed(queue.begin()->first)) {
        // The job leaves the map before Enqueue, which drops it or puts it back at the threshold.
        // It is then no longer passed, so the loop ends.
        auto passed = queue.extract(queue.begin());
        Enqueue(std::move(passed.key()), std::move(passed.mapped()));
    }
}

void ParallelFolderEnumerator::Shared::DropAll()
{
    ++walk;
    queue.clear();
    for (auto& [place, read] : ready)
        Recycle(std::move(read.top.batch));
    ready.clear();
    entriesAhead = 0;
    // An empty place sorts before every other, so nothing counts as passed until the walk moves
    // on.
    threshold.clear();
    // Jobs of the stopped walk may still be in `reading`, but they no longer count against the
    // next walk's limit.
    readers = 0;
}

bool ParallelFolderEnumerator::Shared::Runnable()
{
    DropPassed();
    if (queue.empty() || !RoomForReader())
        return false;
    const auto& [place, job] = *queue.begin();
    // Looking at the first job is enough: a later one could start only with room ahead, and then
    // the first may start too. The reader limit above holds even for the folder the walk needs.
    return job.Reads(place, threshold) || RoomAhead();
}
