#include "platform/ParallelFolderEnumerator.h"

#include "platform/LinuxFolderReading.h"
#include "platform/MountTable.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <linux/openat2.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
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
    std::string path;     // full, to recognise mount points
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
int OpenBelow(const Anchor& anchor, const std::string& relative)
{
    const char* name = relative.empty() ? "." : relative.c_str();
    static bool haveOpenat2 = true;
    if (haveOpenat2) {
        open_how how{};
        how.flags = DirectoryFlags | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, anchor.fd, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
        haveOpenat2 = false;
    }
    return ::openat(anchor.fd, name, DirectoryFlags | O_NOFOLLOW);
}

} // namespace

struct ParallelFolderEnumerator::Listing
{
    bool readable = false;
    std::vector<Entry> entries;
    std::string names;
    std::vector<std::pair<quint32, ino_t>> linkedInodes; // by entry index
    // Where its subfolders are opened from.
    std::shared_ptr<Anchor> anchor;
    std::string base;
    std::string path;
};

struct ParallelFolderEnumerator::Shared
{
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::map<Key, Job> queue;
    std::map<Key, std::shared_ptr<Listing>> ready;
    // Several walks may have the same place in the reading (a stopped walk's
    // reading ends in its own time): one element each.
    std::multiset<Key> reading;
    // The walk will open nothing before this place any more.
    Key threshold;
    size_t entriesAhead = 0;
    quint64 walk = 0;
    bool shutdown = false;

    // The tree of the walk under way.
    dev_t device = 0;
    bool marksLastEntry = false;
    std::unordered_set<std::string> mountPoints;
    bool mountPointsKnown = false;
    ReadHook beforeRead;

    void DropPassed()
    {
        while (!ready.empty() && ready.begin()->first < threshold) {
            entriesAhead -= ready.begin()->second->entries.size();
            ready.erase(ready.begin());
        }
        while (!queue.empty() && queue.begin()->first < threshold)
            queue.erase(queue.begin());
    }

    void DropAll()
    {
        ++walk;
        queue.clear();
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
        return queue.begin()->first == threshold ||
               (ready.size() + reading.size() < MaxFoldersAhead && entriesAhead < MaxEntriesAhead);
    }

    void ScheduleSubfolders(const Key& key, const Listing& listing)
    {
        for (size_t i = 0; i < listing.entries.size(); ++i) {
            const Entry& entry = listing.entries[i];
            const char* name = listing.names.data() + entry.nameOffset;
            if (!(entry.flags & IsDirectory) || IsDotOrDotDot(name))
                continue;
            std::string path = listing.path == "/" ? listing.path : listing.path + '/';
            path.append(name, entry.nameLength);
            // A mount point is passed over without being touched: opening it
            // could wake an automounter or hang on a dead network volume.
            if (mountPoints.count(path))
                continue;
            Key child = key;
            child.push_back(quint32(i));
            std::string relative = listing.base.empty() ? std::string() : listing.base + '/';
            relative.append(name, entry.nameLength);
            queue.emplace(std::move(child),
                          Job{listing.anchor, std::move(relative), std::move(path)});
        }
    }

    std::shared_ptr<Listing> Read(const Job& job, bool marks, bool checkDevice,
                                  std::vector<char>& buffer) const
    {
        auto listing = std::make_shared<Listing>();
        listing->path = job.path;
        const int fd = OpenBelow(*job.anchor, job.relative);
        if (fd < 0)
            return listing;
        struct stat st;
        if (checkDevice && (::fstat(fd, &st) != 0 || st.st_dev != device)) {
            ::close(fd);
            return listing;
        }
        bool ended = false;
        while (
            !ended &&
            LinuxFolderReading::ReadChunk(
                fd, buffer, marks, ended, [&](const char* name, size_t length, unsigned char type) {
                    listing->entries.push_back({quint32(listing->names.size()), quint16(length),
                                                quint8(type == DT_DIR ? IsDirectory : 0), 0});
                    listing->names.append(name, length + 1);
                })) {
        }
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
        if (job.relative.size() > AnchorAfter) {
            listing->anchor = std::make_shared<Anchor>(fd);
        } else {
            ::close(fd);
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
            shared->work.wait(lock, [&] { return shared->shutdown || shared->Runnable(); });
            if (shared->shutdown)
                return;
            auto next = shared->queue.begin();
            const Key key = next->first;
            const Job job = std::move(next->second);
            shared->queue.erase(next);
            shared->reading.insert(key);
            const quint64 walk = shared->walk;
            const bool marks = shared->marksLastEntry;
            const bool checkDevice = !shared->mountPointsKnown;
            const ReadHook beforeRead = shared->beforeRead;
            lock.unlock();

            if (beforeRead)
                beforeRead(job.path);
            std::shared_ptr<Listing> listing = shared->Read(job, marks, checkDevice, buffer);

            lock.lock();
            shared->reading.erase(shared->reading.find(key));
            // Read for a walk that has moved past it, or ended: dropped.
            if (walk == shared->walk && !(key < shared->threshold)) {
                shared->entriesAhead += listing->entries.size();
                if (listing->readable)
                    shared->ScheduleSubfolders(key, *listing);
                shared->ready.emplace(key, std::move(listing));
            }
            shared->done.notify_all();
            shared->work.notify_all();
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
    std::string root = path.toStdString();
    if (char* real = ::realpath(path.constData(), nullptr)) {
        root = real;
        std::free(real);
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    {
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        shared_->device = st.st_dev;
        shared_->marksLastEntry = LinuxFolderReading::MarksLastEntry(fd);
        shared_->mountPoints = MountPointsUnder(root, shared_->mountPointsKnown);
        shared_->queue.emplace(Key{}, Job{anchor, {}, root});
        shared_->work.notify_all();
    }
    std::shared_ptr<Listing> listing = Await({});
    if (!listing || !listing->readable) {
        const std::lock_guard lock(shared_->mutex);
        shared_->DropAll();
        return false;
    }
    frames_.push_back({std::move(listing), {}, 0});
    return true;
}

std::shared_ptr<ParallelFolderEnumerator::Listing> ParallelFolderEnumerator::Await(const Key& key)
{
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        const auto found = shared_->ready.find(key);
        if (found != shared_->ready.end()) {
            std::shared_ptr<Listing> listing = std::move(found->second);
            shared_->entriesAhead -= listing->entries.size();
            shared_->ready.erase(found);
            shared_->work.notify_all();
            return listing;
        }
        if (!shared_->queue.count(key) && !shared_->reading.count(key))
            return nullptr; // never scheduled: a mount point
        if (wait_) {
            lock.unlock();
            const bool goOn = wait_();
            lock.lock();
            if (!goOn)
                return nullptr;
        }
        shared_->done.wait_for(lock, std::chrono::milliseconds(2));
    }
}

size_t ParallelFolderEnumerator::FoldersAhead() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->queue.size() + shared_->reading.size() + shared_->ready.size();
}

void ParallelFolderEnumerator::MoveOn(const Key& key)
{
    const std::lock_guard lock(shared_->mutex);
    shared_->threshold = key;
    shared_->DropPassed();
    shared_->work.notify_all();
}

bool ParallelFolderEnumerator::OpenChild(QByteArrayView)
{
    // The child is the entry just handed out; its listing is keyed by place.
    const Frame& top = frames_.back();
    Key key = top.key;
    key.push_back(quint32(top.next - 1));
    MoveOn(key);
    std::shared_ptr<Listing> listing = Await(key);
    if (!listing || !listing->readable)
        return false;
    frames_.push_back({std::move(listing), std::move(key), 0});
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
    const Frame& parent = frames_.back();
    Key next = parent.key;
    next.push_back(quint32(parent.next));
    MoveOn(next);
}
