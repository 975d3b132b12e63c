// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ParallelFolderEnumerator.h"

#include "platform/UsableProcessors.h"
#include "walk/LinuxFolderReading.h"
#include "walk/ParallelFolderEnumeratorShared.h"
#include "walk/ReadAhead.h"
#include "walk/ReadAheadWorker.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <QScopeGuard>
#include <thread>

using ReadAhead::Anchor;
using ReadAhead::Entry;
using ReadAhead::Excluded;
using ReadAhead::FolderListing;
using ReadAhead::Foreseen;
using ReadAhead::IsDirectory;
using ReadAhead::Job;
using ReadAhead::Linked;
using ReadAhead::ReadApart;
using ReadAhead::Unresolved;

// Walks a folder tree on the caller's thread while detached workers read listings ahead into
// batches. Each open folder is a frame over a range of a batch's entries, and place_ holds the
// entry positions that lead from the root to the folder on top, which is the key its listing is
// queued and found by. OpenRoot takes up an announced read or queues the root; OpenChild then
// steps into a listing of the same batch or waits for one read apart. Frames, place_ and
// linkedFiles_ belong to the walking thread, while what lies in shared_ is exchanged under its
// mutex. OpenChild relies on Next having just handed out the folder to enter.
ParallelFolderEnumerator::ParallelFolderEnumerator(int workers, ReadHook beforeRead)
    : ParallelFolderEnumerator(workers, std::move(beforeRead),
                               {.batches = MaxBatchesAhead, .entries = MaxEntriesAhead})
{}

ParallelFolderEnumerator::ParallelFolderEnumerator(int workers, ReadHook beforeRead, Bound bound)
    : shared_(std::make_shared<Shared>())
{
    // Written without the lock because no worker runs yet; starting a thread makes what was
    // written before it visible to that thread. Settings moved below the loop would need the
    // mutex.
    shared_->beforeRead = std::move(beforeRead);
    shared_->bound = bound;
    // Zero or less leaves the number to the processor count, with a floor of two: a count of 1
    // still starts 2 workers.
    if (workers <= 0)
        workers = qMax(2, UsableProcessors::Count());
    shared_->foreseenAtMost = size_t(workers);
    shared_->workers = workers;
    // Never joined: a worker stuck in a system call must not hold up the
    // program's exit. Each keeps the shared state alive as long as it runs.
    for (int i = 0; i < workers; ++i)
        std::thread(&ReadAhead::RunWorker, shared_).detach();
}

// Does not wait for the workers: it raises the flag, empties what they could take up and wakes
// them all. Their own references keep the shared state alive after this object is gone.
ParallelFolderEnumerator::~ParallelFolderEnumerator()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->shutdown = true;
    shared_->DropAll();
    shared_->upcoming.clear();
    shared_->foreseen.clear();
    shared_->work.notify_all();
}

// Replaces the whole announcement, so reads made for an earlier one are dropped even when
// finished. The order of the roots matters: TakeForeseen discards what stands before the root
// being opened.
void ParallelFolderEnumerator::Expect(const QList<WatchedRoot>& roots)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->foreseen.clear();
    shared_->upcoming.assign(roots.begin(), roots.end());
    shared_->work.notify_all();
}

FolderEnumerator::RootOpening ParallelFolderEnumerator::OpenRoot(const QByteArray& path,
                                                                 const ExclusionRules& exclusions)
{
    // Closing the last frame also drops what was read ahead for the former walk.
    while (!frames_.empty())
        Close();
    linkedFiles_.clear();
    place_.clear();
    folderAllocated_ = 0;

    bool givenUp = false;
    if (const std::shared_ptr<Foreseen> foreseen = TakeForeseen(path, exclusions, givenUp)) {
        Adopt(*foreseen);
    } else {
        RootOpening failure = RootOpening::NoAccess;
        // An empty result has two meanings: with givenUp set the caller wants to stop, otherwise
        // the root merely has to be read here.
        if (givenUp)
            return RootOpening::GivenUp;
        if (!Queue(path, exclusions, failure))
            return failure;
    }
    // The empty place is the root's own. Nothing comes before it, so there is nothing to move on
    // from.
    Top top = Await(place_, false);
    if (!top.batch || !top.batch->folders[top.folder].readable) {
        // No listing: the walk stopped waiting for it. An unreadable one: the
        // folder was opened above, so it changed in the meantime, or a worker
        // was short of descriptors.
        const RootOpening opening =
            !top.batch ? RootOpening::GivenUp
            : top.batch->folders[top.folder].outcome == EnteringRule::Outcome::OutOfDescriptors
                ? RootOpening::OutOfDescriptors
                : RootOpening::NoAccess;
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->Recycle(std::move(top.batch));
        return opening;
    }
    // Taken before Enter, which moves the batch out of top.
    folderAllocated_ = top.batch->folders[top.folder].allocated;
    Enter(std::move(top));
    return RootOpening::Opened;
}

// Opens the root on the calling thread, so a failure is known at once and the shared state is left
// untouched by it. Only then does it clear the former walk's work and queue a single job for the
// root.
bool ParallelFolderEnumerator::Queue(const QByteArray& path, const ExclusionRules& exclusions,
                                     RootOpening& failure)
{
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(path, failure);
    if (!folder)
        return false;
    auto anchor = std::make_shared<Anchor>(folder->fd);
    auto rule = std::make_shared<const EnteringRule>(std::move(folder->boundary), exclusions);
    const std::lock_guard lock(shared_->mutex);
    // Places are unique only within one walk, so leftovers must go before the new root is queued
    // under the empty place.
    shared_->DropAll();
    shared_->marksLastEntry = folder->marksLastEntry;
    shared_->keepPaths = rule->NeedsPaths() || bool(shared_->beforeRead);
    shared_->StartWalk(WorkersFor(anchor->fd));
    shared_->queue.emplace(
        Place(),
        Job{.anchor = anchor, .relative = {}, .path = rule->Boundary().Root(), .source = {}});
    // Moved only now, since the job above still reads the root's path from it.
    shared_->rule = std::move(rule);
    shared_->work.notify_one();
    return true;
}

// Returns the announced read of this root, waiting for it if a worker is still at it. An empty
// result with givenUp unset tells OpenRoot to read the folder itself.
std::shared_ptr<Foreseen> ParallelFolderEnumerator::TakeForeseen(const QByteArray& path,
                                                                 const ExclusionRules& exclusions,
                                                                 bool& givenUp)
{
    std::unique_lock lock(shared_->mutex);
    auto& foreseen = shared_->foreseen;
    auto& upcoming = shared_->upcoming;
    // Read too long ago for any walk: room for the folders after them.
    while (!foreseen.empty() && foreseen.front()->read && !foreseen.front()->Fresh())
        foreseen.pop_front();
    const auto found = std::find_if(foreseen.begin(), foreseen.end(),
                                    [&](const auto& read) { return read->path == path; });
    if (found == foreseen.end()) {
        // Not taken up yet: read here, as if it had not been announced.
        if (!upcoming.empty() && upcoming.front().path == path) {
            // The announced roots before this one were passed over. With A and B foreseen and C
            // and D upcoming, opening C drops A and B, takes C off so that no worker reads it as
            // well, and leaves D.
            foreseen.clear();
            upcoming.pop_front();
            shared_->WakeAWorker();
        }
        return {};
    }
    std::shared_ptr<Foreseen> taken = *found;
    // Those before it go too: of A, B and C, opening B leaves only C. The copy in taken keeps the
    // read alive after the erasure.
    foreseen.erase(foreseen.begin(), found + 1);
    shared_->WakeAWorker();
    // Read for other patterns than the opening's: of no use.
    if (taken->exclusions.Patterns() != exclusions.Patterns())
        return {};
    while (!taken->read) {
        if (wait_) {
            // The callback runs without the lock, so workers can deliver meanwhile and it may take
            // its time.
            lock.unlock();
            const bool goOn = wait_();
            lock.lock();
            if (!goOn) {
                givenUp = true;
                return {};
            }
        }
        // A plain pointer, valid because taken holds the object; it is cleared under the same lock
        // before taken can go.
        shared_->awaitedRoot = taken.get();
        shared_->done.wait_for(lock, std::chrono::milliseconds(2));
        shared_->awaitedRoot = nullptr;
    }
    lock.unlock();
    if (!taken->StillHolds())
        return {};
    return taken;
}

// Queue calls this while holding the mutex, so the limit function must not call back into methods
// that lock it, such as Stats.
int ParallelFolderEnumerator::WorkersFor(int rootFd) const
{
    return workerLimit_ ? workerLimit_(rootFd) : 0;
}

// Puts a finished foreseen read in the place of a queued root, so that Await finds it under the
// empty place. The rule is moved out, so a foreseen read can be adopted only once.
void ParallelFolderEnumerator::Adopt(Foreseen& foreseen)
{
    const int limit = WorkersFor(foreseen.anchor->fd);
    const std::lock_guard lock(shared_->mutex);
    shared_->DropAll();
    shared_->StartWalk(limit);
    shared_->marksLastEntry = foreseen.marks;
    shared_->keepPaths = foreseen.keepPaths;
    shared_->rule = std::move(foreseen.rule);
    shared_->Deliver(foreseen.batch, foreseen.tops, foreseen.rest);
    shared_->WakeAWorker();
}

// Returns the listing for the place and removes it from the ready ones. The result has no batch
// when no worker is going to deliver it or when wait_ asks to stop.
ParallelFolderEnumerator::Top ParallelFolderEnumerator::Await(const Place& place, bool movesOn)
{
    std::unique_lock lock(shared_->mutex);
    if (movesOn)
        shared_->MoveOn(place);
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> waitingSince;
    // Declared after the lock and so run before it is released: the counters change under the
    // mutex on each way out. A listing that was ready at once counts as no wait.
    const auto waited = qScopeGuard([&] {
        if (waitingSince) {
            ++shared_->walkWaits;
            shared_->walkWaiting += Clock::now() - *waitingSince;
        }
    });
    for (;;) {
        const auto found = shared_->ready.find(place);
        if (found != shared_->ready.end()) {
            Top top = std::move(found->second.top);
            // The entries no longer count as read ahead, which can make room for a worker to go
            // on; hence the wake-up.
            shared_->entriesAhead -= found->second.entries;
            shared_->ready.erase(found);
            shared_->awaited = nullptr;
            shared_->WakeAWorker();
            return top;
        }
        // Neither ready, queued nor being read: nobody would deliver it, and waiting would not
        // end. The three checks share one hold of the lock, so a listing cannot slip from one
        // state to another between them.
        if (!shared_->queue.count(place) && !shared_->BeingRead(place)) {
            shared_->awaited = nullptr;
            return {};
        }
        if (wait_) {
            lock.unlock();
            const bool goOn = wait_();
            lock.lock();
            if (!goOn) {
                shared_->awaited = nullptr;
                return {};
            }
        }
        if (!waitingSince)
            waitingSince = Clock::now();
        // Points at the caller's place, so each return resets it first.
        shared_->awaited = &place;
        // Woken by a worker or after 2 ms, the loop checks everything afresh; the limit makes sure
        // wait_ is asked again even when no worker reports.
        shared_->done.wait_for(lock, std::chrono::milliseconds(2));
    }
}

void ParallelFolderEnumerator::Enter(Top top)
{
    const FolderListing& listing = top.batch->folders[top.folder];
    // Members are initialised in order, so batch is read before owner takes the pointer over. The
    // frame then keeps the batch alive, and listing with it. With first 10 and count 4, entries 10
    // to 13 are walked.
    frames_.push_back({.batch = top.batch.get(),
                       .first = listing.first,
                       .next = listing.first,
                       .end = listing.first + listing.count,
                       .owner = std::move(top.batch),
                       .failed = listing.failed});
}

// For callers that do not hold the mutex; OpenRoot and Close, where they already hold it, call
// Recycle directly.
void ParallelFolderEnumerator::Release(std::shared_ptr<const Batch> batch)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->Recycle(std::move(batch));
}

// The three sizes are added in one hold of the lock, so they describe the same moment.
size_t ParallelFolderEnumerator::WorkAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->queue.size() + shared_->reading.size() + shared_->ready.size();
}

ParallelFolderEnumerator::ReadingStats ParallelFolderEnumerator::Stats() const
{
    const std::lock_guard lock(shared_->mutex);
    using Seconds = std::chrono::duration<double>;
    // The mean is 0 before the first look, which avoids dividing by zero; 30 ready listings summed
    // over 12 looks give 2.5.
    return {.workers = shared_->workers,
            .busySeconds = Seconds(shared_->busy).count(),
            .sinceStart = Seconds(std::chrono::steady_clock::now() - shared_->walkStarted).count(),
            .jobs = shared_->jobs,
            .walkWaits = shared_->walkWaits,
            .walkWaitSeconds = Seconds(shared_->walkWaiting).count(),
            .looks = shared_->looks,
            .readyMean =
                shared_->looks > 0 ? double(shared_->readyAtLooks) / double(shared_->looks) : 0.0};
}

// Unlike WorkAhead, listings that are ready but not yet entered do not count here.
bool ParallelFolderEnumerator::ReadingAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return !shared_->reading.empty() || shared_->lookups.Waiting() || shared_->Runnable();
}

FolderEnumerator::ChildOpening ParallelFolderEnumerator::OpenChild(QByteArrayView)
{
    // The child is the entry just handed out; the worker that read this
    // folder said where its listing is.
    folderAllocated_ = 0;
    const Frame& top = frames_.back();
    // Next has already stepped past the entry it handed out.
    const quint32 index = top.next - 1;
    const qint64 value = top.batch->entries[index].value;
    // For a folder, value is not a size: zero or more is the number of its listing in this same
    // batch, ReadApart means a listing of its own, and anything else is not entered.
    if (value >= 0) {
        // Read along with its folder: no need to ask anyone.
        const FolderListing& listing = top.batch->folders[size_t(value)];
        folderAllocated_ = listing.allocated;
        if (!listing.readable)
            return ChildOpeningAfter(listing.outcome);
        // Counted from the folder's first entry, not the batch's: index 43 in a folder starting at
        // 40 gives 3. Entries left out count too.
        place_.push_back(index - top.first);
        // No owner, because a frame further down holds the batch and closes later. The new frame
        // is built from top before the vector can grow; top must not be used after this.
        frames_.push_back({.batch = top.batch,
                           .first = listing.first,
                           .next = listing.first,
                           .end = listing.first + listing.count,
                           .owner = {},
                           .failed = listing.failed});
        return ChildOpening::Opened;
    }
    if (value != ReadApart)
        return ChildOpening::NotEntered;
    place_.push_back(index - top.first);
    // Nothing before this folder will be opened any more: what is queued or
    // kept for earlier places goes, in the same hold of the lock.
    Top read = Await(place_, true);
    if (read.batch)
        folderAllocated_ = read.batch->folders[read.folder].allocated;
    if (!read.batch || !read.batch->folders[read.folder].readable) {
        // No listing: the folder holding it went or changed since it was
        // read, or the walk gave up waiting (and stops).
        const ChildOpening opening =
            read.batch ? ChildOpeningAfter(read.batch->folders[read.folder].outcome)
                       : ChildOpening::NotEntered;
        // place_ holds one step for each frame above the root, so the step of a folder not entered
        // is taken back.
        place_.pop_back();
        Release(std::move(read.batch));
        return opening;
    }
    Enter(std::move(read));
    return ChildOpening::Opened;
}

QByteArray ParallelFolderEnumerator::TopPath() const
{
    // Each open folder is the entry its parent handed out last; each name
    // after a '/', as EnteringRule joins them below an empty path.
    std::string path;
    // Starts at 1 because the root adds no name; with only the root open the path is empty.
    for (size_t i = 1; i < frames_.size(); ++i) {
        const Frame& parent = frames_[i - 1];
        const Entry& entry = parent.batch->entries[parent.next - 1];
        EnteringRule::Descend(path, std::string_view(parent.batch->Name(entry), entry.nameLength));
    }
    return QByteArray::fromStdString(path);
}

bool ParallelFolderEnumerator::Next(FolderEntry& entry)
{
    Frame& top = frames_.back();
    const Batch& batch = *top.batch;
    // What the watch leaves out was flagged as it was listed.
    while (top.next < top.end && (batch.entries[top.next].flags & Excluded)) {
        // Skipped entries are not reported, but leftOut records that the folder was not shown
        // whole.
        ++top.next;
        top.leftOut = true;
    }
    if (top.next >= top.end)
        return false;
    const quint32 index = top.next++;
    const Entry& found = batch.entries[index];
    entry.name = QByteArrayView(batch.Name(found), found.nameLength);
    entry.isDirectory = found.flags & IsDirectory;
    entry.size = 0;
    entry.allocated = 0;
    entry.linkedInode = 0;
    // A folder's value is for OpenChild to interpret and must not be reported as a size.
    if (entry.isDirectory)
        return true;
    // The entry is still reported; only the folder is marked as read in part.
    if (found.flags & Unresolved)
        top.failed = true;
    // Pairs compare by index first, so searching with inode 0 lands on the pair of this entry.
    if (found.flags & Linked) {
        // Told apart here, in the walk's order, as the one-thread walk does.
        // linkedInodes is in entry order (see Batch).
        const auto inode = std::lower_bound(batch.linkedInodes.begin(), batch.linkedInodes.end(),
                                            std::pair<quint32, ino_t>(index, 0));
        Q_ASSERT(inode != batch.linkedInodes.end() && inode->first == index);
        entry.linkedInode = inode->second;
        // A further name of a file already counted is reported with size 0: two names of a
        // 4096-byte file give 4096, then 0.
        if (!linkedFiles_.insert(inode->second).second)
            return true;
    }
    entry.size = found.value;
    entry.allocated = found.allocated;
    return true;
}

void ParallelFolderEnumerator::Close()
{
    // Empty when the folder shares the batch of one further down, which still needs it. Moved out
    // before the frame goes, so the batch can be recycled below.
    std::shared_ptr<const Batch> spent = std::move(frames_.back().owner);
    frames_.pop_back();
    // The root has no step in place_, so closing it takes none away.
    if (!frames_.empty())
        place_.pop_back();
    if (frames_.empty()) {
        // The walk is over, or stopped: what was read for it goes.
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->Recycle(std::move(spent));
    } else if (spent) {
        // The walk goes on in the folder below; the next opening moves the
        // read-ahead on.
        Release(std::move(spent));
    }
}
