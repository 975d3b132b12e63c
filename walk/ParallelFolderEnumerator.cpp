#include "walk/ParallelFolderEnumerator.h"

#include "walk/LinuxFolderReading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <QScopeGuard>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Place = ParallelFolderEnumerator::Place;

using LinuxFolderReading::DirectoryFlags;
// A worker reads a folder and as much of the subtree below it as this many
// entries, or this many levels, allow before it hands the lot to the walk.
constexpr size_t BatchEntries = 4096;
constexpr size_t MaxBatchDepth = 64;
// How far the workers get ahead of a waiting walk before they wake it.
constexpr size_t WakeWalkAhead = 8192;
// What a folder read at the top of a batch costs the read-ahead, in
// entries, besides its own: a folder of a million empty subfolders is not
// held a million bookkeeping records ahead.
constexpr size_t TopCost = 8;
// A folder whose path below its anchor grows longer than this becomes an
// anchor itself: paths handed to the system stay far below PATH_MAX however
// deep the tree, with a descriptor held only every couple of thousand bytes.
constexpr size_t AnchorAfter = 2048;
// Spent batches kept for the workers to fill again, sparing the allocator
// (and the lock it takes when a batch made on one thread is freed on
// another). A batch grown far past the usual size is freed instead.
constexpr size_t SpareBatches = 8;
constexpr size_t SpareEntriesAtMost = 4 * BatchEntries;
constexpr size_t SpareNameBytesAtMost = 64 * BatchEntries;

// An open folder that deeper folders are opened relative to.
struct Anchor
{
    explicit Anchor(int descriptor) : fd(descriptor) {}
    ~Anchor() { ::close(fd); }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    const int fd;
};

enum EntryFlag : quint8
{
    IsDirectory = 1,
    Linked = 2
};

// What a folder entry's value holds when it is not the index of the
// subfolder's listing in the same batch.
constexpr qint64 ReadApart = -1;  // read by a later job, at the top of its batch
constexpr qint64 NotEntered = -2; // "." and "..", or a mount point

struct Entry
{
    quint32 nameOffset;
    quint16 nameLength;
    quint8 flags;
    // A file's size; for a folder, where its listing is.
    qint64 value;
};

struct FolderListing
{
    quint32 first = 0;
    quint32 count = 0;
    bool readable = false;
};

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Opens folder `relative` below `folder`, never through a link and never
// onto another volume; older kernels without openat2 get the nearest thing.
int OpenBelow(int folder, const char* relative)
{
    static std::atomic<bool> haveOpenat2 = true;
    if (haveOpenat2) {
        open_how how{};
        how.flags = DirectoryFlags | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
        haveOpenat2 = false;
    }
    return ::openat(folder, relative, DirectoryFlags | O_NOFOLLOW);
}

} // namespace

// One job's reading: folders read at its top, each with as much of its
// subtree as the budget allowed, every folder's entries side by side in a
// few buffers that are used again and again, whatever the number of
// folders. Once handed over, a batch is only read.
struct ParallelFolderEnumerator::Batch
{
    std::vector<Entry> entries;
    std::vector<char> names;                             // each name ends in a zero byte
    std::vector<FolderListing> folders;                  // in the order they were read
    std::vector<std::pair<quint32, ino_t>> linkedInodes; // by entry index

    void Clear()
    {
        entries.clear();
        names.clear();
        folders.clear();
        linkedInodes.clear();
    }

    bool WorthKeeping() const
    {
        return entries.capacity() <= SpareEntriesAtMost && names.capacity() <= SpareNameBytesAtMost;
    }

    const char* Name(const Entry& entry) const { return names.data() + entry.nameOffset; }
};

namespace {

using Batch = ParallelFolderEnumerator::Batch;

// Work for a worker: the watched folder with its subtree; or the subfolders
// of a folder already read, from entry `next` of its listing up to `end`,
// each with its subtree. Its place is that of the first folder it reads.
struct Job
{
    std::shared_ptr<Anchor> anchor;
    std::string relative; // of the folder opened, from the anchor
    std::string path;     // full, kept only when mount points or a hook need it
    // For subfolders: the listing of the folder that holds them.
    std::shared_ptr<const Batch> source;
    quint32 folder = 0;
    quint32 next = 0;
    quint32 end = 0;
    ino_t inode = 0; // of the folder that holds them, when it was read

    bool Continues() const { return bool(source); }

    // Whether this job reads the folder at `place` when it is at `start`.
    bool Reads(const Place& start, const Place& place) const
    {
        if (!Continues())
            return start == place;
        return place.size() == start.size() && place.back() >= start.back() && place.back() < end &&
               std::equal(start.begin(), start.end() - 1, place.begin());
    }
};

// What a worker needs of the walk it reads for, copied under the lock.
struct Reading
{
    dev_t device;
    bool marks;
    bool checkDevice;
    bool keepPaths;
    std::shared_ptr<const std::unordered_set<std::string>> mountPoints;
    ParallelFolderEnumerator::ReadHook beforeRead;
};

// Looks up the sizes of entries `begin` to `end` of `batch`, names in the
// folder open as `fd`; the entries with more than one name go to `linked`.
void ResolveEntries(int fd, Batch& batch, size_t begin, size_t end,
                    std::vector<std::pair<quint32, ino_t>>& linked)
{
    for (size_t i = begin; i < end; ++i) {
        Entry& entry = batch.entries[i];
        if (entry.flags & IsDirectory)
            continue;
        const LinuxFolderReading::Resolved resolved =
            LinuxFolderReading::Resolve(fd, batch.Name(entry));
        entry.value = resolved.size;
        if (resolved.isDirectory)
            entry.flags |= IsDirectory;
        if (resolved.linked) {
            entry.flags |= Linked;
            linked.emplace_back(quint32(i), resolved.inode);
        }
    }
}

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
    void Resolve(int fd, Batch& batch, size_t begin, size_t end)
    {
        std::vector<Stretch> stretches;
        for (size_t from = begin; from < end; from += StretchEntries)
            stretches.push_back(
                {fd, &batch, from, std::min(end, from + StretchEntries), nullptr, {}});
        Folder folder{stretches.size(), {}};
        std::unique_lock lock(mutex_);
        for (Stretch& stretch : stretches) {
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
        for (const Stretch& stretch : stretches)
            batch.linkedInodes.insert(batch.linkedInodes.end(), stretch.linked.begin(),
                                      stretch.linked.end());
    }

    // Under the lock: whether a stretch waits for a worker.
    bool Waiting() const { return !waiting_.empty(); }

    // Under `lock`, which it lets go meanwhile: looks up one stretch.
    void RunOne(std::unique_lock<std::mutex>& lock)
    {
        Stretch* stretch = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        ResolveEntries(stretch->fd, *stretch->batch, stretch->begin, stretch->end, stretch->linked);
        lock.lock();
        if (--stretch->folder->left == 0)
            stretch->folder->done.notify_one();
    }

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

// Reads a job into a batch: each folder with as much of its subtree as the
// batch's budget allows, depth first, in one go: handing folders over one
// by one would cost more in wake-ups than reading them. A folder is opened
// by its name in the folder above, still open; the folder a job starts from
// by its path below its anchor. The subfolders of a folder left over when
// the budget ran out become one job, which goes on where this one stopped.
// Mount points are passed over without being touched: opening one could
// wake an automounter or hang on a dead network volume.
class BatchReader
{
public:
    BatchReader(const Reading& reading, SharedLookups& lookups, std::vector<char>& buffer,
                const std::shared_ptr<Batch>& batch, std::vector<std::pair<Place, Job>>& rest,
                std::vector<std::pair<Place, quint32>>& tops)
        : reading_(reading), lookups_(lookups), buffer_(buffer), batch_(*batch), owner_(batch),
          rest_(rest), tops_(tops)
    {}

    void Read(const Place& place, const Job& job)
    {
        anchor_ = job.anchor;
        relative_ = job.relative;
        path_ = job.path;
        if (!job.Continues()) {
            place_ = place;
            tops_.emplace_back(place, ReadFolder(-1, nullptr, 0));
            return;
        }
        place_.assign(place.begin(), place.end() - 1);
        const int fd = OpenBelow(anchor_->fd, relative_.empty() ? "." : relative_.c_str());
        const auto closeFolder = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        // Gone, or another folder in its place since it was read: its
        // subfolders are not read.
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_ino != job.inode)
            return;
        const Batch& source = *job.source;
        const FolderListing listing = source.folders[job.folder];
        for (quint32 i = job.next; i < std::min(job.end, listing.count); ++i) {
            const Entry& entry = source.entries[listing.first + i];
            if (!(entry.flags & IsDirectory) || entry.value != ReadApart)
                continue;
            if (budget_ == 0) {
                Continue(job.source, job.folder, i, job.end, job.inode);
                return;
            }
            const char* name = source.Name(entry);
            Descend(name, i);
            tops_.emplace_back(place_, ReadFolder(fd, name, 1));
            Ascend();
        }
    }

private:
    // Reads the folder `name` of the open folder `parent` (or the job's
    // folder) into the batch; its index there.
    quint32 ReadFolder(int parent, const char* name, size_t depth)
    {
        if (reading_.beforeRead)
            reading_.beforeRead(path_);
        const int fd = parent >= 0
                           ? OpenBelow(parent, name)
                           : OpenBelow(anchor_->fd, relative_.empty() ? "." : relative_.c_str());
        const auto closeFolder = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        const auto index = quint32(batch_.folders.size());
        batch_.folders.push_back({quint32(batch_.entries.size()), 0, false});
        if (List(fd, index))
            ReadSubfolders(fd, index, depth);
        return index;
    }

    // The entries of the folder open as `fd`, with their sizes, as listing
    // `index`; false when it cannot be read.
    bool List(int fd, quint32 index)
    {
        if (fd < 0)
            return false;
        struct stat st;
        if (reading_.checkDevice && (::fstat(fd, &st) != 0 || st.st_dev != reading_.device))
            return false;
        auto& entries = batch_.entries;
        auto& names = batch_.names;
        const size_t first = entries.size();
        const auto take = [&](const char* name, size_t length, unsigned char type) {
            entries.push_back({quint32(names.size()), quint16(length),
                               quint8(type == DT_DIR ? IsDirectory : 0), 0});
            names.insert(names.end(), name, name + length + 1);
        };
        bool ended = false;
        bool more = LinuxFolderReading::ReadChunk(fd, buffer_, reading_.marks, ended, take);
        // A folder larger than one read: room for all of it at once, from its
        // size on disk, rather than growing by copying a million entries.
        if (more && !ended && ::fstat(fd, &st) == 0) {
            const size_t estimate = std::min<size_t>(size_t(st.st_size) / 12, 1 << 24);
            entries.reserve(entries.size() + estimate);
            names.reserve(names.size() + estimate * 10);
        }
        while (more && !ended)
            more = LinuxFolderReading::ReadChunk(fd, buffer_, reading_.marks, ended, take);
        if (entries.size() - first >= SharedLookups::SharedFrom)
            lookups_.Resolve(fd, batch_, first, entries.size());
        else
            ResolveEntries(fd, batch_, first, entries.size(), batch_.linkedInodes);
        FolderListing& listing = batch_.folders[index];
        listing.count = quint32(entries.size() - first);
        listing.readable = true;
        budget_ -= std::min(budget_, size_t(listing.count));
        return true;
    }

    void ReadSubfolders(int fd, quint32 index, size_t depth)
    {
        // Subfolders read by a later job are opened from an anchor; a path
        // grown long gets a nearer one.
        std::shared_ptr<Anchor> outerAnchor;
        std::string outerRelative;
        if (relative_.size() > AnchorAfter) {
            const int anchor = ::dup(fd);
            if (anchor >= 0) {
                outerAnchor = std::exchange(anchor_, std::make_shared<Anchor>(anchor));
                outerRelative = std::exchange(relative_, std::string());
            }
        }
        const FolderListing listing = batch_.folders[index];
        bool leftOver = false;
        for (quint32 i = 0; i < listing.count; ++i) {
            // The batch grows while subfolders are read: nothing in it is held
            // by reference across a reading.
            const Entry& entry = batch_.entries[listing.first + i];
            if (!(entry.flags & IsDirectory))
                continue;
            const std::string name(batch_.Name(entry), entry.nameLength);
            qint64 value = NotEntered;
            if (!IsDotOrDotDot(name.c_str()) && !IsMountPoint(name)) {
                if (leftOver || budget_ == 0 || depth >= MaxBatchDepth) {
                    struct stat st;
                    if (!leftOver && ::fstat(fd, &st) == 0)
                        Continue(owner_, index, i, listing.count, st.st_ino);
                    leftOver = true;
                    value = ReadApart;
                } else {
                    Descend(name.c_str(), i);
                    value = ReadFolder(fd, name.c_str(), depth + 1);
                    Ascend();
                }
            }
            batch_.entries[listing.first + i].value = value;
        }
        if (outerAnchor) {
            anchor_ = std::move(outerAnchor);
            relative_ = std::move(outerRelative);
        }
    }

    bool IsMountPoint(const std::string& name) const
    {
        if (!reading_.keepPaths || reading_.mountPoints->empty())
            return false;
        std::string path = path_ == "/" ? path_ : path_ + '/';
        path += name;
        return reading_.mountPoints->count(path) > 0;
    }

    // A job for the subfolders of the folder being read, listing `folder` of
    // `source` and has inode `inode`, from entry `next` up to `end`.
    void Continue(std::shared_ptr<const Batch> source, quint32 folder, quint32 next, quint32 end,
                  ino_t inode)
    {
        Place place = place_;
        place.push_back(next);
        rest_.emplace_back(std::move(place), Job{anchor_, relative_, path_, std::move(source),
                                                 folder, next, end, inode});
    }

    // Into subfolder `name`, entry `i` of the folder being read, and back.
    void Descend(const char* name, quint32 i)
    {
        lengths_.emplace_back(relative_.size(), path_.size());
        if (!relative_.empty())
            relative_ += '/';
        relative_ += name;
        if (reading_.keepPaths) {
            if (path_ != "/")
                path_ += '/';
            path_ += name;
        }
        place_.push_back(i);
    }

    void Ascend()
    {
        place_.pop_back();
        relative_.resize(lengths_.back().first);
        path_.resize(lengths_.back().second);
        lengths_.pop_back();
    }

    const Reading& reading_;
    SharedLookups& lookups_;
    std::vector<char>& buffer_;
    Batch& batch_;
    const std::shared_ptr<Batch>& owner_;
    std::vector<std::pair<Place, Job>>& rest_;
    std::vector<std::pair<Place, quint32>>& tops_;
    size_t budget_ = BatchEntries;
    // Of the folder being read.
    Place place_;
    std::shared_ptr<Anchor> anchor_;
    std::string relative_;
    std::string path_;
    std::vector<std::pair<size_t, size_t>> lengths_;
};

} // namespace

struct ParallelFolderEnumerator::Shared
{
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    SharedLookups lookups{mutex, work};
    std::map<Place, Job> queue;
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
    std::vector<std::pair<const Place*, const Job*>> reading;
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

    // The tree of the walk under way.
    dev_t device = 0;
    bool marksLastEntry = false;
    std::shared_ptr<const std::unordered_set<std::string>> mountPoints;
    bool mountPointsKnown = false;
    bool keepPaths = false;
    ReadHook beforeRead;

    void WakeAWorker()
    {
        if (sleeping > 0 && Runnable())
            work.notify_one();
    }

    void WakeTheWalk()
    {
        if (awaited && ready.count(*awaited) &&
            (entriesAhead >= WakeWalkAhead || reading.empty() || !Runnable()))
            done.notify_one();
    }

    bool Passed(const Place& place) const { return place < threshold; }

    bool BeingRead(const Place& place) const
    {
        return std::any_of(reading.begin(), reading.end(), [&](const auto& read) {
            return read.second->Reads(*read.first, place);
        });
    }

    // Every holder of a batch lets it go here, under the lock: the last one
    // keeps it for the workers.
    void Recycle(std::shared_ptr<const Batch> batch)
    {
        if (batch && batch.use_count() == 1 && spare.size() < SpareBatches &&
            batch->WorthKeeping()) {
            auto emptied = std::const_pointer_cast<Batch>(std::move(batch));
            emptied->Clear();
            spare.push_back(std::move(emptied));
        }
    }

    std::shared_ptr<Batch> TakeSpare()
    {
        if (spare.empty())
            return std::make_shared<Batch>();
        std::shared_ptr<Batch> batch = std::move(spare.back());
        spare.pop_back();
        return batch;
    }

    // The subfolders of a large folder are read by several workers side by
    // side: a job takes the first of them, the rest waits for the next one.
    void SplitOff(const Place& place, Job& job)
    {
        if (!job.Continues() || job.end - job.next <= ChunkEntries)
            return;
        Job later = job;
        later.next = job.next + ChunkEntries;
        job.end = later.next;
        Place laterPlace = place;
        laterPlace.back() = later.next;
        queue.emplace(std::move(laterPlace), std::move(later));
    }

    // Queues a job unless the walk has passed every folder it would read.
    void Enqueue(Place place, Job job)
    {
        if (Passed(place)) {
            if (!job.Reads(place, threshold))
                return;
            // The walk went on to a later subfolder of the same folder.
            job.next = threshold.back();
            place.back() = threshold.back();
        }
        queue.emplace(std::move(place), std::move(job));
    }

    void Publish(Place place, Ready read)
    {
        if (Passed(place))
            return Recycle(std::move(read.top.batch));
        entriesAhead += read.entries;
        ready.emplace(std::move(place), std::move(read));
    }

    void DropPassed()
    {
        while (!ready.empty() && Passed(ready.begin()->first)) {
            entriesAhead -= ready.begin()->second.entries;
            Recycle(std::move(ready.begin()->second.top.batch));
            ready.erase(ready.begin());
        }
        while (!queue.empty() && Passed(queue.begin()->first)) {
            auto passed = queue.extract(queue.begin());
            Enqueue(std::move(passed.key()), std::move(passed.mapped()));
        }
    }

    void DropAll()
    {
        ++walk;
        queue.clear();
        for (auto& [place, read] : ready)
            Recycle(std::move(read.top.batch));
        ready.clear();
        entriesAhead = 0;
        threshold.clear();
    }

    // A job may start when the walk needs it now, or when the read-ahead
    // has room.
    bool Runnable()
    {
        DropPassed();
        if (queue.empty())
            return false;
        const auto& [place, job] = *queue.begin();
        return job.Reads(place, threshold) ||
               (ready.size() + reading.size() < MaxBatchesAhead && entriesAhead < MaxEntriesAhead);
    }

    static void Work(std::shared_ptr<Shared> shared)
    {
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
            const Reading reading{
                shared->device,    shared->marksLastEntry, !shared->mountPointsKnown,
                shared->keepPaths, shared->mountPoints,    shared->beforeRead};
            std::shared_ptr<Batch> batch = shared->TakeSpare();
            lock.unlock();

            rest.clear();
            tops.clear();
            BatchReader(reading, shared->lookups, buffer, batch, rest, tops).Read(place, job);

            lock.lock();
            shared->reading.erase(
                std::find_if(shared->reading.begin(), shared->reading.end(),
                             [&](const auto& read) { return read.first == &place; }));
            // Read for a walk that has moved past it, or ended: dropped.
            if (walk == shared->walk) {
                for (size_t i = 0; i < tops.size(); ++i) {
                    const FolderListing& first = batch->folders[tops[i].second];
                    const size_t end = i + 1 < tops.size()
                                           ? batch->folders[tops[i + 1].second].first
                                           : batch->entries.size();
                    shared->Publish(std::move(tops[i].first),
                                    {{batch, tops[i].second}, end - first.first + TopCost});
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
};

ParallelFolderEnumerator::ParallelFolderEnumerator(int workers, ReadHook beforeRead)
    : shared_(std::make_shared<Shared>())
{
    shared_->beforeRead = std::move(beforeRead);
    if (workers <= 0)
        workers = int(qMax(2u, std::thread::hardware_concurrency()));
    // Never joined: a worker stuck in a system call must not hold up the
    // program's exit. Each keeps the shared state alive as long as it runs.
    for (int i = 0; i < workers; ++i)
        std::thread(&Shared::Work, shared_).detach();
}

ParallelFolderEnumerator::~ParallelFolderEnumerator()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->shutdown = true;
    shared_->DropAll();
    shared_->work.notify_all();
}

FolderEnumerator::RootOpening ParallelFolderEnumerator::OpenRoot(const QByteArray& path)
{
    while (!frames_.empty())
        Close();
    linkedFiles_.clear();
    place_.clear();

    RootOpening failure = RootOpening::NoAccess;
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(path, failure);
    if (!folder)
        return failure;
    auto anchor = std::make_shared<Anchor>(folder->fd);
    auto mountPoints =
        std::make_shared<const std::unordered_set<std::string>>(std::move(folder->mountPoints));
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->device = folder->device;
        shared_->marksLastEntry = folder->marksLastEntry;
        shared_->mountPoints = std::move(mountPoints);
        shared_->mountPointsKnown = folder->mountPointsKnown;
        shared_->keepPaths = !shared_->mountPoints->empty() || bool(shared_->beforeRead);
        shared_->queue.emplace(Place(), Job{anchor, {}, folder->root, {}, 0, 0, 0, 0});
        shared_->work.notify_all();
    }
    Top top = Await(place_, false);
    if (!top.batch || !top.batch->folders[top.folder].readable) {
        // No listing: the walk stopped waiting for it. An unreadable one: the
        // folder was opened above, so it changed in the meantime.
        const RootOpening opening = top.batch ? RootOpening::NoAccess : RootOpening::GivenUp;
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->Recycle(std::move(top.batch));
        return opening;
    }
    Enter(std::move(top));
    return RootOpening::Opened;
}

ParallelFolderEnumerator::Top ParallelFolderEnumerator::Await(const Place& place, bool movesOn)
{
    std::unique_lock lock(shared_->mutex);
    if (movesOn) {
        shared_->threshold = place;
        shared_->DropPassed();
    }
    for (;;) {
        const auto found = shared_->ready.find(place);
        if (found != shared_->ready.end()) {
            Top top = std::move(found->second.top);
            shared_->entriesAhead -= found->second.entries;
            shared_->ready.erase(found);
            shared_->awaited = nullptr;
            shared_->WakeAWorker();
            return top;
        }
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
        shared_->awaited = &place;
        shared_->done.wait_for(lock, std::chrono::milliseconds(2));
    }
}

void ParallelFolderEnumerator::Enter(Top top)
{
    const FolderListing& listing = top.batch->folders[top.folder];
    frames_.push_back({top.batch.get(), listing.first, listing.first, listing.first + listing.count,
                       std::move(top.batch)});
}

void ParallelFolderEnumerator::Release(std::shared_ptr<const Batch> batch)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->Recycle(std::move(batch));
}

size_t ParallelFolderEnumerator::WorkAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->queue.size() + shared_->reading.size() + shared_->ready.size();
}

bool ParallelFolderEnumerator::ReadingAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return !shared_->reading.empty() || shared_->lookups.Waiting() || shared_->Runnable();
}

bool ParallelFolderEnumerator::OpenChild(QByteArrayView)
{
    // The child is the entry just handed out; the worker that read this
    // folder said where its listing is.
    const Frame& top = frames_.back();
    const quint32 index = top.next - 1;
    const qint64 value = top.batch->entries[index].value;
    if (value >= 0) {
        // Read along with its folder: no need to ask anyone.
        const FolderListing& listing = top.batch->folders[size_t(value)];
        if (!listing.readable)
            return false;
        place_.push_back(index - top.first);
        frames_.push_back(
            {top.batch, listing.first, listing.first, listing.first + listing.count, {}});
        return true;
    }
    if (value != ReadApart)
        return false;
    place_.push_back(index - top.first);
    // Nothing before this folder will be opened any more: what is queued or
    // kept for earlier places goes, in the same hold of the lock.
    Top read = Await(place_, true);
    if (!read.batch || !read.batch->folders[read.folder].readable) {
        place_.pop_back();
        Release(std::move(read.batch));
        return false;
    }
    Enter(std::move(read));
    return true;
}

bool ParallelFolderEnumerator::Next(FolderEntry& entry)
{
    Frame& top = frames_.back();
    if (top.next >= top.end)
        return false;
    const quint32 index = top.next++;
    const Batch& batch = *top.batch;
    const Entry& found = batch.entries[index];
    entry.name = QByteArrayView(batch.Name(found), found.nameLength);
    entry.isDirectory = found.flags & IsDirectory;
    entry.size = 0;
    if (entry.isDirectory)
        return true;
    if (found.flags & Linked) {
        // Told apart here, in the walk's order, as the one-thread walk does.
        const auto inode = std::lower_bound(batch.linkedInodes.begin(), batch.linkedInodes.end(),
                                            std::pair<quint32, ino_t>(index, 0));
        if (!linkedFiles_.insert(inode->second).second)
            return true;
    }
    entry.size = found.value;
    return true;
}

void ParallelFolderEnumerator::Close()
{
    std::shared_ptr<const Batch> spent = std::move(frames_.back().owner);
    frames_.pop_back();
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
