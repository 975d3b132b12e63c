#include "platform/ParallelFolderEnumerator.h"

#include "platform/LinuxFolderReading.h"
#include "platform/MountTable.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <QScopeGuard>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A worker reads a folder and as much of the subtree below it as this many
// entries, or this many levels, allow before it hands the lot to the walk.
constexpr size_t BatchEntries = 4096;
constexpr size_t MaxBatchDepth = 64;
// A folder whose path below its anchor grows longer than this becomes an
// anchor itself: paths handed to the system stay far below PATH_MAX however
// deep the tree, with a descriptor held only every couple of thousand bytes.
constexpr size_t AnchorAfter = 2048;

// An open folder that deeper folders are opened relative to.
struct Anchor
{
    explicit Anchor(int descriptor) : fd(descriptor) {}
    ~Anchor() { ::close(fd); }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    const int fd;
};

struct Job
{
    std::shared_ptr<Anchor> anchor;
    std::string relative; // from the anchor; empty for the anchor itself
    std::string path;     // full, kept only when mount points or a hook need it
};

enum EntryFlag : quint8
{
    IsDirectory = 1,
    Linked = 2
};

struct Entry
{
    quint32 nameOffset;
    quint16 nameLength;
    quint8 flags;
    qint64 size;
};

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Opens folder `relative` below `anchor`, never through a link and never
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

// A folder's place in the walk's order: the place of the folder that holds
// it and its entry's index there. Each place is one object, shared by the
// jobs, listings and levels that name it, so a place costs the same at any
// depth, and two places are the same exactly when they are one object.
struct ParallelFolderEnumerator::Place
{
    PlacePtr parent;
    quint32 index = 0;
    quint32 depth = 0;
};

namespace {

// A spot in the walk: entry `index` of the folder at `parent` (or the root,
// with no parent). Spots compare in the walk's order, depth first.
struct Spot
{
    const ParallelFolderEnumerator::Place* parent;
    quint32 index;
    quint32 depth;
};

Spot SpotOf(const ParallelFolderEnumerator::Place* place)
{
    return {place->parent.get(), place->index, place->depth};
}

bool Same(const Spot& a, const Spot& b)
{
    return a.parent == b.parent && a.index == b.index && a.depth == b.depth;
}

// Whether the walk reaches `a` before `b`. Places near each other in the tree
// (the usual case) are told apart in a few steps up.
bool Earlier(Spot a, Spot b)
{
    int ancestry = 0; // which one stood deeper below a common spot
    while (a.depth > b.depth) {
        a = SpotOf(a.parent);
        ancestry = 1;
    }
    while (b.depth > a.depth) {
        b = SpotOf(b.parent);
        ancestry = -1;
    }
    if (Same(a, b))
        return ancestry < 0; // a folder comes before everything inside it
    while (a.parent != b.parent) {
        a = SpotOf(a.parent);
        b = SpotOf(b.parent);
    }
    return a.index < b.index;
}

struct WalkOrder
{
    bool operator()(const ParallelFolderEnumerator::PlacePtr& a,
                    const ParallelFolderEnumerator::PlacePtr& b) const
    {
        return Earlier(SpotOf(a.get()), SpotOf(b.get()));
    }
};

} // namespace

struct ParallelFolderEnumerator::Listing
{
    bool readable = false;
    std::vector<Entry> entries;
    std::string names;
    std::vector<std::pair<quint32, ino_t>> linkedInodes; // by entry index
    // Where its subfolders are opened from, and their places.
    std::shared_ptr<Anchor> anchor;
    std::string base;
    std::string path;
    PlacePtr place;
    // Subfolders read along with this folder, by entry index, and the places
    // of those queued to be read on their own.
    std::vector<std::pair<quint32, std::shared_ptr<Listing>>> inside;
    std::vector<std::pair<quint32, PlacePtr>> subfolders;
    // For a folder read as the top of a batch: the entries of the batch.
    size_t batchEntries = 0;
};

struct ParallelFolderEnumerator::Shared
{
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::map<PlacePtr, Job, WalkOrder> queue;
    std::map<PlacePtr, std::shared_ptr<Listing>, WalkOrder> ready;
    // Being read now, stopped walks' readings included until they end.
    std::multiset<const Place*> reading;
    // The walk will open nothing before this spot any more.
    PlacePtr thresholdParent;
    Spot threshold{nullptr, 0, 0};
    bool keepPaths = false;
    size_t entriesAhead = 0;
    quint64 walk = 0;
    bool shutdown = false;
    // Wake-ups cost more than the work between them: workers are woken only
    // when they sleep and there is something for them, the walk only when
    // the listing it waits for arrives.
    int sleeping = 0;
    const Place* awaited = nullptr;

    void WakeAWorker()
    {
        if (sleeping > 0 && Runnable())
            work.notify_one();
    }

    // The tree of the walk under way.
    dev_t device = 0;
    bool marksLastEntry = false;
    std::shared_ptr<const std::unordered_set<std::string>> mountPoints;
    bool mountPointsKnown = false;
    ReadHook beforeRead;

    bool Passed(const PlacePtr& place) const { return Earlier(SpotOf(place.get()), threshold); }

    void DropPassed()
    {
        while (!ready.empty() && Passed(ready.begin()->first)) {
            entriesAhead -= ready.begin()->second->batchEntries;
            ready.erase(ready.begin());
        }
        while (!queue.empty() && Passed(queue.begin()->first))
            queue.erase(queue.begin());
    }

    void DropAll()
    {
        ++walk;
        queue.clear();
        ready.clear();
        entriesAhead = 0;
        thresholdParent.reset();
        threshold = {nullptr, 0, 0};
    }

    // A job may start when the walk needs it now, or when the read-ahead
    // has room.
    bool Runnable()
    {
        DropPassed();
        if (queue.empty())
            return false;
        return Same(SpotOf(queue.begin()->first.get()), threshold) ||
               (ready.size() + reading.size() < MaxFoldersAhead && entriesAhead < MaxEntriesAhead);
    }

    // What a worker needs of the walk it reads for, copied under the lock.
    struct Reading
    {
        bool marks;
        bool checkDevice;
        bool keepPaths;
        std::shared_ptr<const std::unordered_set<std::string>> mountPoints;
        ReadHook beforeRead;
    };

    // Reads the folder of `job`, then as much of its subtree as `budget`
    // entries allow, depth first, in one go: handing folders over one by one
    // would cost more in wake-ups than reading them. Subfolders left over are
    // added to `rest`, to be queued on their own. Mount points are passed
    // over without being touched: opening one could wake an automounter or
    // hang on a dead network volume.
    //
    // A folder of the batch is opened by its name in the folder above, still
    // open; the top of the batch by its path below its anchor.
    std::shared_ptr<Listing> ReadBatch(const PlacePtr& place, const Job& job, int parent,
                                       const char* name, const Reading& reading,
                                       std::vector<char>& buffer, size_t& budget, size_t depth,
                                       std::vector<std::pair<PlacePtr, Job>>& rest) const
    {
        if (reading.beforeRead)
            reading.beforeRead(job.path);
        const int fd = parent >= 0 ? OpenBelow(parent, name)
                                   : OpenBelow(job.anchor->fd,
                                               job.relative.empty() ? "." : job.relative.c_str());
        const auto closeFolder = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        std::shared_ptr<Listing> listing =
            Read(job, fd, reading.marks, reading.checkDevice, buffer);
        listing->place = place;
        listing->batchEntries = listing->entries.size();
        budget -= std::min(budget, listing->entries.size());
        if (!listing->readable)
            return listing;
        for (size_t i = 0; i < listing->entries.size(); ++i) {
            const Entry& entry = listing->entries[i];
            const char* name = listing->names.data() + entry.nameOffset;
            if (!(entry.flags & IsDirectory) || IsDotOrDotDot(name))
                continue;
            std::string path;
            if (reading.keepPaths) {
                path = listing->path == "/" ? listing->path : listing->path + '/';
                path.append(name, entry.nameLength);
                if (reading.mountPoints->count(path))
                    continue;
            }
            auto child = std::make_shared<const Place>(Place{place, quint32(i), place->depth + 1});
            std::string relative = listing->base.empty() ? std::string() : listing->base + '/';
            relative.append(name, entry.nameLength);
            Job childJob{listing->anchor, std::move(relative), std::move(path)};
            if (budget > 0 && depth < MaxBatchDepth) {
                auto inner =
                    ReadBatch(child, childJob, fd, name, reading, buffer, budget, depth + 1, rest);
                listing->batchEntries += inner->batchEntries;
                listing->inside.emplace_back(quint32(i), std::move(inner));
            } else {
                listing->subfolders.emplace_back(quint32(i), child);
                rest.emplace_back(std::move(child), std::move(childJob));
            }
        }
        return listing;
    }

    // Reads the folder open as `fd` (left open) for `job`.
    std::shared_ptr<Listing> Read(const Job& job, int fd, bool marks, bool checkDevice,
                                  std::vector<char>& buffer) const
    {
        auto listing = std::make_shared<Listing>();
        listing->path = job.path;
        listing->entries.reserve(32);
        listing->names.reserve(512);
        if (fd < 0)
            return listing;
        struct stat st;
        if (checkDevice && (::fstat(fd, &st) != 0 || st.st_dev != device))
            return listing;
        const auto take = [&](const char* name, size_t length, unsigned char type) {
            listing->entries.push_back({quint32(listing->names.size()), quint16(length),
                                        quint8(type == DT_DIR ? IsDirectory : 0), 0});
            listing->names.append(name, length + 1);
        };
        bool ended = false;
        bool more = LinuxFolderReading::ReadChunk(fd, buffer, marks, ended, take);
        // A folder larger than one read: room for all of it at once, from its
        // size on disk, rather than growing by copying a million entries.
        if (more && !ended && ::fstat(fd, &st) == 0) {
            const size_t estimate = std::min<size_t>(size_t(st.st_size) / 12, 1 << 24);
            listing->entries.reserve(estimate);
            listing->names.reserve(estimate * 10);
        }
        while (more && !ended)
            more = LinuxFolderReading::ReadChunk(fd, buffer, marks, ended, take);
        for (size_t i = 0; i < listing->entries.size(); ++i) {
            Entry& entry = listing->entries[i];
            if (entry.flags & IsDirectory)
                continue;
            const LinuxFolderReading::Resolved resolved =
                LinuxFolderReading::Resolve(fd, listing->names.data() + entry.nameOffset);
            entry.size = resolved.size;
            if (resolved.isDirectory)
                entry.flags |= IsDirectory;
            if (resolved.linked) {
                entry.flags |= Linked;
                listing->linkedInodes.emplace_back(quint32(i), resolved.inode);
            }
        }
        listing->readable = true;
        const int anchor = job.relative.size() > AnchorAfter ? ::dup(fd) : -1;
        if (anchor >= 0) {
            listing->anchor = std::make_shared<Anchor>(anchor);
        } else {
            listing->anchor = job.anchor;
            listing->base = job.relative;
        }
        return listing;
    }

    static void Work(std::shared_ptr<Shared> shared)
    {
        std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
        std::unique_lock lock(shared->mutex);
        for (;;) {
            ++shared->sleeping;
            shared->work.wait(lock, [&] { return shared->shutdown || shared->Runnable(); });
            --shared->sleeping;
            if (shared->shutdown)
                return;
            auto next = shared->queue.begin();
            const PlacePtr place = next->first;
            const Job job = std::move(next->second);
            shared->queue.erase(next);
            shared->reading.insert(place.get());
            const quint64 walk = shared->walk;
            const Reading reading{shared->marksLastEntry, !shared->mountPointsKnown,
                                  shared->keepPaths, shared->mountPoints, shared->beforeRead};
            lock.unlock();

            size_t budget = BatchEntries;
            std::vector<std::pair<PlacePtr, Job>> rest;
            std::shared_ptr<Listing> listing =
                shared->ReadBatch(place, job, -1, nullptr, reading, buffer, budget, 0, rest);

            lock.lock();
            shared->reading.erase(shared->reading.find(place.get()));
            // Read for a walk that has moved past it, or ended: dropped.
            if (walk == shared->walk && !shared->Passed(place)) {
                shared->entriesAhead += listing->batchEntries;
                for (auto& [child, childJob] : rest)
                    shared->queue.emplace(std::move(child), std::move(childJob));
                shared->ready.emplace(place, std::move(listing));
            }
            if (shared->awaited == place.get())
                shared->done.notify_one();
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

bool ParallelFolderEnumerator::OpenRoot(const QByteArray& path)
{
    while (!frames_.empty())
        Close();
    linkedFiles_.clear();

    // The watched folder itself may be reached through a link: the user
    // named it. Nothing below it is.
    const int fd = ::open(path.constData(), DirectoryFlags);
    if (fd < 0)
        return false;
    auto anchor = std::make_shared<Anchor>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const std::string root = LinuxFolderReading::CanonicalRoot(path);

    const auto place = std::make_shared<const Place>();
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->device = st.st_dev;
        shared_->marksLastEntry = LinuxFolderReading::MarksLastEntry(fd);
        bool known = false;
        shared_->mountPoints =
            std::make_shared<const std::unordered_set<std::string>>(MountPointsUnder(root, known));
        shared_->mountPointsKnown = known;
        shared_->keepPaths = !shared_->mountPoints->empty() || bool(shared_->beforeRead);
        shared_->queue.emplace(place, Job{anchor, {}, root});
        shared_->work.notify_all();
    }
    std::shared_ptr<Listing> listing = Await(place, nullptr, 0);
    if (!listing || !listing->readable) {
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        return false;
    }
    frames_.push_back({std::move(listing), place, 0});
    return true;
}

std::shared_ptr<ParallelFolderEnumerator::Listing>
ParallelFolderEnumerator::Await(const PlacePtr& place, const PlacePtr* parent, quint32 index)
{
    std::unique_lock lock(shared_->mutex);
    if (parent) {
        shared_->thresholdParent = *parent;
        shared_->threshold = {parent->get(), index, (*parent)->depth + 1};
        shared_->DropPassed();
    }
    for (;;) {
        const auto found = shared_->ready.find(place);
        if (found != shared_->ready.end()) {
            std::shared_ptr<Listing> listing = std::move(found->second);
            shared_->entriesAhead -= listing->batchEntries;
            shared_->ready.erase(found);
            shared_->awaited = nullptr;
            shared_->WakeAWorker();
            return listing;
        }
        if (!shared_->queue.count(place) && !shared_->reading.count(place.get())) {
            shared_->awaited = nullptr;
            return nullptr;
        }
        if (wait_) {
            lock.unlock();
            const bool goOn = wait_();
            lock.lock();
            if (!goOn) {
                shared_->awaited = nullptr;
                return nullptr;
            }
        }
        shared_->awaited = place.get();
        shared_->done.wait_for(lock, std::chrono::milliseconds(2));
    }
}

size_t ParallelFolderEnumerator::FoldersAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->queue.size() + shared_->reading.size() + shared_->ready.size();
}

bool ParallelFolderEnumerator::OpenChild(QByteArrayView)
{
    // The child is the entry just handed out; the worker that read this
    // folder gave it its place, unless it is a mount point.
    const Frame& top = frames_.back();
    const quint32 index = quint32(top.next - 1);
    // Read along with its folder: no need to ask anyone.
    const auto& inside = top.listing->inside;
    const auto read = std::lower_bound(
        inside.begin(), inside.end(), index,
        [](const auto& subfolder, quint32 wanted) { return subfolder.first < wanted; });
    if (read != inside.end() && read->first == index) {
        if (!read->second->readable)
            return false;
        frames_.push_back({read->second, read->second->place, 0});
        return true;
    }
    const auto& subfolders = top.listing->subfolders;
    const auto found = std::lower_bound(
        subfolders.begin(), subfolders.end(), index,
        [](const auto& subfolder, quint32 wanted) { return subfolder.first < wanted; });
    if (found == subfolders.end() || found->first != index)
        return false;
    const PlacePtr place = found->second;
    // Nothing before this folder will be opened any more: what is queued or
    // kept for earlier places goes, in the same hold of the lock.
    std::shared_ptr<Listing> listing = Await(place, &top.place, index);
    if (!listing || !listing->readable)
        return false;
    frames_.push_back({std::move(listing), place, 0});
    return true;
}

bool ParallelFolderEnumerator::Next(FolderEntry& entry)
{
    Frame& top = frames_.back();
    const Listing& listing = *top.listing;
    if (top.next >= listing.entries.size())
        return false;
    const size_t index = top.next++;
    const Entry& found = listing.entries[index];
    entry.name = QByteArrayView(listing.names.data() + found.nameOffset, found.nameLength);
    entry.isDirectory = found.flags & IsDirectory;
    entry.size = 0;
    if (entry.isDirectory)
        return true;
    if (found.flags & Linked) {
        // Told apart here, in the walk's order, as the one-thread walk does.
        const auto inode =
            std::lower_bound(listing.linkedInodes.begin(), listing.linkedInodes.end(),
                             std::pair<quint32, ino_t>(quint32(index), 0));
        if (!linkedFiles_.insert(inode->second).second)
            return true;
    }
    entry.size = found.size;
    return true;
}

void ParallelFolderEnumerator::Close()
{
    frames_.pop_back();
    if (frames_.empty()) {
        // The walk is over, or stopped: what was read for it goes.
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        return;
    }
    // The walk goes on in the folder below, with entries after this one: the
    // next opening moves the read-ahead on.
}
