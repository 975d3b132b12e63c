// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ExclusionPreview.h"

#include "platform/BackgroundPriority.h"
#include "walk/EnteringRule.h"
#include "walk/LinuxFolderReading.h"

#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Walks a tree with an explicit stack of open folders and tallies what the patterns leave out.
// Count opens the watched folder and runs a Walk on the calling thread; Start does the same on a
// thread of its own. Push reads a folder's entries whole and puts it on the stack, and Visit
// handles one entry at a time, pushing the folders it opens. Once a folder is left out, everything
// below it inherits that and is counted without asking the patterns again.
struct Entry
{
    std::string name;
    unsigned char type;
};

// One open folder of the walk: its entries, read whole when it was opened.
struct Frame
{
    int fd;
    std::string path;
    // Left out by the patterns (itself or a folder above it): all it holds
    // counts.
    bool leftOut;
    std::vector<Entry> entries;
    size_t next = 0;
};

class Walk
{
public:
    Walk(EnteringRule rule, const std::atomic<bool>& stop) : rule_(std::move(rule)), stop_(stop) {}

    // A walk that was stopped still has folders on its stack; their descriptors are closed here.
    ~Walk()
    {
        for (const Frame& frame : frames_)
            ::close(frame.fd);
    }

    // Takes over `rootFd`, which is closed with its frame. False means the walk was stopped and
    // the tally is incomplete.
    bool Run(int rootFd)
    {
        Push(rootFd, rule_.Boundary().Root(), false);
        while (!frames_.empty()) {
            if (stop_.load(std::memory_order_relaxed))
                return false;
            Frame& top = frames_.back();
            if (top.next == top.entries.size()) {
                ::close(top.fd);
                frames_.pop_back();
                continue;
            }
            // Copied, and `next` moved on beforehand, because Visit may push a frame and leave
            // `top` dangling.
            const Entry entry = top.entries[top.next++];
            Visit(top, entry);
        }
        return true;
    }

    ExclusionPreview::Tally tally;

private:
    void Push(int fd, std::string path, bool leftOut)
    {
        Frame frame{fd, std::move(path), leftOut, {}};
        std::vector<char> buffer(LinuxFolderReading::ReadBufferSize);
        bool ended = false;
        bool failed = false;
        // A stop may leave the entries incomplete. The frame is pushed all the same, so its
        // descriptor gets closed, and Run then returns false.
        while (!ended && !stop_.load(std::memory_order_relaxed))
            LinuxFolderReading::ReadChunk(
                fd, buffer, false, ended,
                [&](const char* name, size_t length, unsigned char type) {
                    const std::string_view text(name, length);
                    if (text != "." && text != "..")
                        frame.entries.push_back({std::string(text), type});
                },
                &failed);
        if (failed)
            tally.partial = true;
        frames_.push_back(std::move(frame));
    }

    void Visit(const Frame& parent, const Entry& entry)
    {
        const int parentFd = parent.fd;
        const bool parentLeftOut = parent.leftOut;
        const std::string path = EnteringRule::ChildPath(parent.path, entry.name);
        bool isFolder = entry.type == DT_DIR;
        // Some file systems give no type in the listing, so it has to be looked up.
        if (entry.type == DT_UNKNOWN) {
            const LinuxFolderReading::Resolved resolved =
                LinuxFolderReading::Resolve(parentFd, entry.name.c_str());
            if (resolved.gone)
                return;
            isFolder = resolved.isDirectory;
        }
        if (!isFolder) {
            // Files that stay in the total are not looked up at all, which spares a system call
            // for each.
            if (parentLeftOut || rule_.Excludes(path, false))
                CountFile(LinuxFolderReading::Resolve(parentFd, entry.name.c_str()));
            return;
        }
        bool leftOut = parentLeftOut;
        int fd = -1;
        if (leftOut) {
            // Enter would refuse a folder the patterns match, so below a left-out folder only the
            // volume boundary is asked.
            fd = rule_.Boundary().OpenChild(parentFd, entry.name.c_str(), path);
            NoteFailure(fd, errno);
        } else {
            EnteringRule::Outcome outcome;
            fd = rule_.Enter(parentFd, entry.name.c_str(), path, outcome);
            if (outcome == EnteringRule::Outcome::Excluded) {
                leftOut = true;
                // Enter returns before opening an excluded folder; the preview has to look inside,
                // so it opens the folder through the boundary itself.
                fd = rule_.Boundary().OpenChild(parentFd, entry.name.c_str(), path);
                NoteFailure(fd, errno);
            } else if (outcome == EnteringRule::Outcome::Unreadable ||
                       outcome == EnteringRule::Outcome::OutOfDescriptors) {
                tally.partial = true;
            }
        }
        if (leftOut)
            ++tally.folders;
        // `parent` is not used past here: the push may move the frames.
        if (fd >= 0)
            Push(fd, path, leftOut);
    }

    void NoteFailure(int fd, int error)
    {
        // NotEntered means a mount point, a link or a folder gone since, so nothing is missing
        // from the tally.
        if (fd < 0 && EnteringRule::OutcomeAfter(error) != EnteringRule::Outcome::NotEntered)
            tally.partial = true;
    }

    void CountFile(const LinuxFolderReading::Resolved& file)
    {
        if (file.gone)
            return;
        // Every name counts as a file, its bytes only once: a 10 MB file with two names left out
        // adds 2 files and 10 MB.
        ++tally.files;
        if (file.unreadable) {
            tally.partial = true;
            return;
        }
        // A file of several names counts its bytes once, as the total does.
        if (file.linked && !linked_.insert(file.inode).second)
            return;
        tally.bytes += file.size;
    }

    EnteringRule rule_;
    const std::atomic<bool>& stop_;
    std::vector<Frame> frames_;
    std::set<ino_t> linked_;
};

} // namespace

ExclusionPreview::~ExclusionPreview()
{
    Stop();
}

std::optional<ExclusionPreview::Tally> ExclusionPreview::Count(const QByteArray& root,
                                                               const ExclusionRules& rules,
                                                               const std::atomic<bool>& stop)
{
    FolderEnumerator::RootOpening failure{};
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(root, failure);
    // An empty tally, with `opened` false, says the folder could not be opened; nullopt is kept
    // for a walk that was stopped.
    if (!folder)
        return Tally{};
    Walk walk(EnteringRule(std::move(folder->boundary), rules), stop);
    if (!walk.Run(folder->fd))
        return std::nullopt;
    walk.tally.opened = true;
    return walk.tally;
}

void ExclusionPreview::Start(const QByteArray& root, ExclusionRules rules, Done done)
{
    // Must come before stop_ is replaced: the old thread holds a bare pointer to the flag and has
    // to be joined first.
    Stop();
    stop_ = std::make_unique<std::atomic<bool>>(false);
    thread_ =
        std::thread([root, rules = std::move(rules), done = std::move(done), stop = stop_.get()] {
            BackgroundPriority::LowerThisThread();
            if (const std::optional<Tally> tally = Count(root, rules, *stop))
                if (!stop->load())
                    done(*tally);
        });
}

// Also waits for a `done` that is already running, so `done` must not call Stop or Start itself: a
// thread cannot join itself. Calling it with no walk under way does nothing harmful, since a
// joined thread is no longer joinable.
void ExclusionPreview::Stop()
{
    if (stop_)
        stop_->store(true);
    if (thread_.joinable())
        thread_.join();
}
