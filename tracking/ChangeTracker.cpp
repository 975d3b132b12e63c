// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/ChangeTracker.h"

#include "platform/BackgroundPriority.h"
#include "tracking/FolderTree.h"
#include "tracking/UntrackedReaders.h"
#include "tracking/WatchRegistry.h"
#include "walk/FolderEnumerator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Folders a build visits before the thread looks at its events and
// requests again: a build takes a while, and events must not pile up.
constexpr size_t BuildSliceFolders = 64;
// How often a waiting window thread is served.
constexpr std::chrono::milliseconds WaitSlice{5};

} // namespace

// Uses the registry's default budget of watches and, with no clock given, the steady clock.
ChangeTracker::ChangeTracker() : ChangeTracker(WatchRegistry::DefaultBudget()) {}

// Opens the three descriptors and the registry before the thread starts, because Run uses them at
// once. From then on the trees belong to that thread. The other side sends commands and reads what
// was published under mutex_. An empty clock stands for the steady clock.
ChangeTracker::ChangeTracker(size_t watchBudget, Clock clock)
    : clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
{
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The mount table reports any mount or unmount as POLLPRI.
    mountTableFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // Without inotify the budget is 0, so the registry has no watches to give.
    watches_ = std::make_unique<WatchRegistry>(inotifyFd_, inotifyFd_ >= 0 ? watchBudget : 0);
    thread_ = std::thread([this] {
        {
            const std::lock_guard lock(mutex_);
            // Stored under the lock because RequestStop reads it from another thread, perhaps
            // before this line has run.
            threadId_ = BackgroundPriority::ThisThreadId();
        }
        Run();
        {
            const std::lock_guard lock(mutex_);
            // Set under the lock and announced after it, so a Stop that is waiting cannot miss the
            // end.
            ended_ = true;
        }
        answered_.notify_all();
    });
}

// Waits for the thread without a time limit; a caller that must not hang calls Stop first. After
// the join nothing else uses the trees or descriptors, so the rest needs no lock.
ChangeTracker::~ChangeTracker()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
    // Closing the descriptor ends every watch in one go; removing tens of
    // thousands one by one held the window thread for most of a second.
    watches_->ForgetAll();
    for (const int fd : {inotifyFd_, wakeFd_, mountTableFd_}) {
        if (fd >= 0)
            ::close(fd);
    }
    // The trees hold a reference to the registry, so they go before it.
    trees_.clear();
    watches_.reset();
}

void ChangeTracker::RequestStop()
{
    // Only the first call gets past this. The flag is raised before the command is sent because
    // trees and readers are given it and can break off a long walk, while a command waits its
    // turn.
    if (stopping_.exchange(true))
        return;
    Send({CommandKind::Stop, {}});
    // Under the lock the thread cannot end, so its id names it still.
    const std::lock_guard lock(mutex_);
    // Run lowers the thread's priority at its start; this takes that back for the work left before
    // it ends. The id is 0 until the thread has stored it.
    if (threadId_ != 0 && !ended_)
        BackgroundPriority::RestoreThread(threadId_);
}

// Returns false when the thread has not ended within the bound. It then goes on by itself, and the
// destructor or another Stop still has to join it.
bool ChangeTracker::Stop(std::chrono::milliseconds bound)
{
    RequestStop();
    {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, bound, [this] { return ended_; }))
            return false;
    }
    // Already joined if Stop succeeded before; joining twice would be an error.
    if (thread_.joinable())
        thread_.join();
    return true;
}

// ---- The window thread's side ----

void ChangeTracker::Send(Command command)
{
    {
        const std::lock_guard lock(mutex_);
        // Queued before the wake-up, so the thread finds the command when it comes to look.
        commands_.push_back(std::move(command));
    }
    // An eventfd adds up what is written until it is read. Several commands may thus cause a
    // single wake-up, which is enough because Run takes the whole queue each time.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void ChangeTracker::Track(const QByteArray& path, ExclusionRules exclusions)
{
    {
        // At once, so that a pass right after never takes a count made with
        // other patterns.
        const std::lock_guard lock(mutex_);
        // Erases the entry only when its patterns differ. Tracking a ready folder again with the
        // same patterns leaves it ready.
        const auto ready = ready_.find(path);
        if (ready != ready_.end() && ready->second != exclusions.Patterns())
            ready_.erase(ready);
    }
    Send({CommandKind::Track, path, 0, std::move(exclusions)});
}

// On unless the variable is exactly "0"; unset or empty also means on.
bool ChangeTracker::WantedByEnvironment()
{
    return qgetenv("BYTETALLY_INCREMENTAL") != "0";
}

// The folder may still be reported as ready until the thread has handled the command.
void ChangeTracker::Forget(const QByteArray& path)
{
    Send({CommandKind::Forget, path});
}

void ChangeTracker::Invalidate(const QByteArray& path)
{
    {
        // At once, so that a pass right after sees it.
        const std::lock_guard lock(mutex_);
        ready_.erase(path);
    }
    Send({CommandKind::Invalidate, path});
}

void ChangeTracker::setEventsLost(bool lost)
{
    // Waits for the thread, so that the changes that follow are lost.
    Call({lost ? CommandKind::LoseEvents : CommandKind::KeepEvents, {}});
}

// Makes the thread act as if the kernel's event queue had overflowed: each tree is built anew.
// Does not wait for it.
void ChangeTracker::ReportOverflow()
{
    Send({CommandKind::Overflow, {}});
}

bool ChangeTracker::Ready(const QByteArray& path) const
{
    const std::lock_guard lock(mutex_);
    return ready_.count(path) > 0;
}

// Ready with these very patterns. A tree built with others holds a total that leaves out different
// entries.
bool ChangeTracker::Ready(const QByteArray& path, const ExclusionRules& exclusions) const
{
    const std::lock_guard lock(mutex_);
    const auto ready = ready_.find(path);
    return ready != ready_.end() && ready->second == exclusions.Patterns();
}

bool ChangeTracker::CheaperToWalk(const QByteArray& path) const
{
    const std::lock_guard lock(mutex_);
    return cheaperToWalk_.count(path) > 0;
}

// Weighs the untracked part of an update against a walk over all the entries. With one processor,
// 1001 units of alone work against 1000 entries make the walk cheaper and 1000 do not, provided
// the work reaches FewUntracked; below that an update is always preferred.
bool ChangeTracker::CheaperToWalk(const UpdateWork& work, quint64 entries, int processors)
{
    // A full walk is shared between threads while the alone work is not, so that work counts once
    // per thread, up to a limit. A processor count of 0 or less is taken as 1.
    const quint64 speedup = quint64(std::clamp(processors, 1, MaxWalkSpeedup));
    const quint64 aloneWork = work.alone + work.aloneFolders * FolderCost;
    // Added up before dividing, so the rounding down happens once and not for each part.
    const quint64 pooledWork =
        (work.pooled * PooledCost + work.pooledFolders * PooledFolderCost) / PooledCostDivisor;
    return aloneWork + pooledWork + work.enumerated >= FewUntracked &&
           aloneWork * speedup + pooledWork + work.enumerated * EnumeratedCost > entries;
}

void ChangeTracker::PublishCost(const QByteArray& path, const FolderTree& tree, quint64 entries)
{
    const FolderTree::UntrackedWork untracked = tree.Untracked();
    const UpdateWork work{.alone = untracked.aloneEntries,
                          .aloneFolders = untracked.aloneFolders,
                          .pooled = untracked.pooledEntries,
                          .pooledFolders = untracked.pooledFolders,
                          .enumerated = untracked.enumeratedEntries};
    // Worked out before the lock is taken, so the window thread waits only for the change to the
    // set.
    const bool cheaper = CheaperToWalk(work, entries, CountingThreads());
    const std::lock_guard lock(mutex_);
    if (cheaper)
        cheaperToWalk_.insert(path);
    else
        cheaperToWalk_.erase(path);
}

// Empty when no retry is planned for the path.
std::optional<ChangeTracker::TimePoint> ChangeTracker::RetryAt(const QByteArray& path) const
{
    const std::lock_guard lock(mutex_);
    const auto found = retries_.find(path);
    if (found == retries_.end())
        return std::nullopt;
    return found->second;
}

// Doubles with each failure in a row: 1 minute after the first, then 2, 4 and 8, up to
// RebuildAfter. The loop ends at that limit, so a large number of failures cannot overflow the
// wait.
std::chrono::minutes ChangeTracker::RetryAfter(int failures)
{
    std::chrono::minutes wait{1};
    for (int failure = 1; failure < failures && wait < RebuildAfter; ++failure)
        wait *= 2;
    return std::min(wait, RebuildAfter);
}

// Reads the tree's running totals, so that Account can later add just what one step did. The
// values are given by position and have to follow the order of Work's fields.
ChangeTracker::Work ChangeTracker::WorkOf(const FolderTree& tree)
{
    return {tree.StatCalls(), tree.Walks().enumerated, tree.Walks().alone, tree.Walks().pooled};
}

// Adds the difference since `before`. For a tree just made, an empty `before` counts all it has
// done.
void ChangeTracker::Account(const FolderTree& tree, const Work& before)
{
    statCalls_ += tree.StatCalls() - before.statCalls;
    walkedByEnumerator_ += tree.Walks().enumerated - before.enumerated;
    walkedAlone_ += tree.Walks().alone - before.alone;
    walkedByWorkers_ += tree.Walks().pooled - before.pooled;
}

UntrackedReaders* ChangeTracker::Readers()
{
    // Remembers that the question was settled even when the answer is no readers: with a single
    // counting thread the pointer stays null and is not tried again.
    if (!readersMade_) {
        readersMade_ = true;
        const int threads = CountingThreads();
        if (threads > 1)
            readers_ = std::make_unique<UntrackedReaders>(threads, &stopping_);
    }
    return readers_.get();
}

// Made at the first build and kept for the later ones. A factory set after that is no longer
// asked.
FolderEnumerator& ChangeTracker::Enumerator()
{
    if (!enumerator_) {
        {
            // setEnumeratorFactory writes the factory under the same lock from another thread.
            const std::lock_guard lock(mutex_);
            enumerator_ = enumeratorFactory_ ? enumeratorFactory_() : CreateFolderEnumerator();
        }
        // A wait for its workers ends with the tracker.
        enumerator_->setWaitHandler([this] { return !stopping_.load(std::memory_order_relaxed); });
    }
    return *enumerator_;
}

// An enumeratedFrom of 0 leaves the choice to the tree's own default. To have an effect the
// factory must be set before the first build.
void ChangeTracker::setEnumeratorFactory(EnumeratorFactory factory, quint64 enumeratedFrom)
{
    const std::lock_guard lock(mutex_);
    enumeratorFactory_ = std::move(factory);
    enumeratedFrom_ = enumeratedFrom;
}

size_t ChangeTracker::WatchesInUse() const
{
    return watches_->InUse();
}

// Blocks until the thread has answered or the wait handler gives up. Empty when the tree is
// unknown, not ready, or has to be built again; a count from an update is complete.
std::optional<ChangeTracker::Count> ChangeTracker::UpdateCount(const QByteArray& path)
{
    return Call({CommandKind::Update, path});
}

std::optional<qint64> ChangeTracker::Update(const QByteArray& path)
{
    if (const std::optional<Count> count = UpdateCount(path))
        return count->total;
    return std::nullopt;
}

// Sends a command under a new number and waits for the answer filed under it. The wait is cut into
// slices so that the caller's handler runs in between. Only an update can be given up; the other
// commands are waited for to the end.
std::optional<ChangeTracker::Count> ChangeTracker::Call(Command command)
{
    quint64 request = 0;
    {
        const std::lock_guard lock(mutex_);
        request = ++nextRequest_;
    }
    command.request = request;
    Send(std::move(command));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (answered_.wait_for(lock, WaitSlice, [&] { return answers_.count(request) > 0; })) {
            // Taken out of the map with the reading, so answers do not pile up.
            auto answer = answers_.extract(request);
            return std::move(answer.mapped());
        }
        if (!waitHandler_ || command.kind != CommandKind::Update)
            continue;
        // The handler runs without the lock: it may call back into methods that take it, and the
        // thread needs it to file the answer.
        lock.unlock();
        const bool keepWaiting = waitHandler_();
        lock.lock();
        // The answer may have come while the lock was open. Then the request is not given up, and
        // the next turn of the loop picks the answer up.
        if (!keepWaiting && answers_.count(request) == 0) {
            // Leaves word for Answer, which would otherwise store a result that nobody collects.
            abandoned_.insert(request);
            return std::nullopt;
        }
    }
}

// ---- The tracker's thread ----

void ChangeTracker::Answer(quint64 request, std::optional<Count> count)
{
    {
        const std::lock_guard lock(mutex_);
        // erase returns 1 for a request given up; its mark goes and the count is dropped with it.
        if (abandoned_.erase(request) == 0)
            answers_[request] = std::move(count);
    }
    answered_.notify_all();
}

// Stores the patterns with the path, for Ready to compare. A tree that is not ready has no known
// cost either, so both entries go together.
void ChangeTracker::PublishReady(const QByteArray& path, bool ready,
                                 const std::vector<std::string>& patterns)
{
    const std::lock_guard lock(mutex_);
    if (ready) {
        ready_[path] = patterns;
    } else {
        ready_.erase(path);
        cheaperToWalk_.erase(path);
    }
}

void ChangeTracker::PublishRetry(const QByteArray& path, std::optional<TimePoint> at)
{
    const std::lock_guard lock(mutex_);
    if (at)
        retries_[path] = *at;
    else
        retries_.erase(path);
}

// The thread's loop: wait, then deal with mounts, events, commands, due retries and one slice of
// building, in that order. Building in slices keeps a request from waiting for a whole tree.
void ChangeTracker::Run()
{
    BackgroundPriority::LowerThisThread();
    for (;;) {
        // poll ignores negative descriptors, so one that could not be opened does no harm here.
        // While trees are being built it returns at once; otherwise it sleeps until something
        // happens or a retry is due.
        std::array<pollfd, 3> fds{
            {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {mountTableFd_, POLLPRI, 0}}};
        ::poll(fds.data(), fds.size(), building_ ? 0 : MsUntilRetry());
        if (stopping_)
            return;
        if (fds[2].revents & (POLLPRI | POLLERR))
            MountTableChanged();
        DrainEvents();
        // Reading sets the eventfd back to 0, and has to come before the queue is taken. A command
        // sent after the swap then raises it again; read afterwards, that wake-up would be lost
        // and the command would lie there.
        quint64 wakes = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &wakes, sizeof wakes);
        std::vector<Command> commands;
        {
            const std::lock_guard lock(mutex_);
            // The queue is emptied in one go and handled without the lock, which Handle's own
            // calls to Answer and PublishReady take again.
            commands.swap(commands_);
        }
        for (const Command& command : commands) {
            if (stopping_ || !Handle(command))
                return;
        }
        // Before the slice, so a tree whose retry is due can be built in this same turn.
        RetryDue();
        if (building_)
            building_ = BuildSlice();
    }
}

// Carries out one command on the tracker's thread. Returns false for Stop alone, which ends Run.
bool ChangeTracker::Handle(const Command& command)
{
    switch (command.kind) {
    case CommandKind::Track: {
        const auto [at, added] = trees_.try_emplace(command.path);
        Watch& watch = at->second;
        // The same path with the same patterns changes nothing: a ready tree stays, and a failed
        // one goes on waiting for its retry.
        if (added || watch.exclusions.Patterns() != command.exclusions.Patterns()) {
            watch.exclusions = command.exclusions;
            // Failures under other patterns say little about these, so the waits start again from
            // the shortest.
            watch.failures = 0;
            Rebuild(at->first, watch);
        }
        break;
    }
    case CommandKind::Forget:
        trees_.erase(command.path);
        PublishReady(command.path, false);
        PublishRetry(command.path, std::nullopt);
        break;
    case CommandKind::Invalidate: {
        const auto found = trees_.find(command.path);
        if (found != trees_.end())
            Rebuild(found->first, found->second);
        break;
    }
    case CommandKind::Update:
        Answer(command.request, UpdateTree(command.path));
        break;
    case CommandKind::LoseEvents:
    case CommandKind::KeepEvents:
        // Events from before the switch are treated by the old setting. When events are kept
        // again, those that came while they were being lost are read and dropped first.
        DrainEvents();
        eventsLost_ = command.kind == CommandKind::LoseEvents;
        // Carries no count; it just releases the caller waiting in Call.
        Answer(command.request, std::nullopt);
        break;
    case CommandKind::Overflow: {
        // Imitates the kernel's own overflow event, which also comes with the descriptor -1 and
        // names no watch.
        inotify_event overflow{};
        overflow.wd = -1;
        overflow.mask = IN_Q_OVERFLOW;
        Dispatch(overflow);
        RebuildFailed();
        break;
    }
    case CommandKind::Stop:
        return false;
    }
    return true;
}

// Brings a ready tree up to date and copies its results. Returns empty for an unknown tree and for
// one not ready, too old or failed in the update, where the caller has to count by walking.
std::optional<ChangeTracker::Count> ChangeTracker::UpdateTree(const QByteArray& path)
{
    const auto found = trees_.find(path);
    if (found == trees_.end())
        return std::nullopt;
    // A mount or unmount just before the request must not go unseen.
    pollfd mountTable{mountTableFd_, POLLPRI, 0};
    if (::poll(&mountTable, 1, 0) > 0 && (mountTable.revents & (POLLPRI | POLLERR)))
        MountTableChanged();
    Watch& watch = found->second;
    // Looked at after the mount check, which may just have sent this tree back to building.
    if (watch.state != Watch::State::Ready)
        return std::nullopt;
    // A tree is used for a limited time. Past RebuildAfter it is built anew even if no event spoke
    // against it, and this request gets no count.
    if (clock_() - watch.builtAt >= RebuildAfter) {
        Rebuild(path, watch);
        return std::nullopt;
    }
    // Whatever happened before the request is in the queue by now.
    DrainEvents();
    // Totals before and after the update, so a failed update's work is counted too.
    const Work before = WorkOf(*watch.tree);
    const bool current = watch.tree->Update();
    Account(*watch.tree, before);
    readersUsed_ = int(watch.tree->ReadersUsed().size());
    if (!current) {
        // An update given up for the stop leaves the tree as it is: it is
        // not used again.
        if (!stopping_)
            Rebuild(path, watch);
        return std::nullopt;
    }
    Count count{.total = watch.tree->Total(),
                .findings = watch.tree->Findings(),
                .folders = watch.tree->FolderTotalsNow()};
    // The cost is judged again with the entries just counted, since the untracked part of a tree
    // changes with it.
    PublishCost(path, *watch.tree, count.findings.entries);
    return count;
}

// Starts a build from nothing and leaves the walking to BuildSlice. A folder that cannot be opened
// goes straight to BuildFailed.
void ChangeTracker::Rebuild(const QByteArray& path, Watch& watch)
{
    // First of all, so that the window thread stops relying on the old tree before it goes.
    PublishReady(path, false);
    // The old tree goes first, and its watches with it.
    watch.tree.reset();
    watch.tree = std::make_unique<FolderTree>(path, *watches_, &stopping_, watch.exclusions);
    FolderEnumerator& enumerator = Enumerator();
    watch.tree->setEnumerator(&enumerator,
                              enumeratedFrom_ > 0 ? enumeratedFrom_ : FolderTree::EnumeratedFrom);
    watch.tree->setReaders(Readers());
    const bool opened = watch.tree->Open();
    Account(*watch.tree, {});
    if (!opened) {
        BuildFailed(path, watch);
        return;
    }
    watch.state = Watch::State::Building;
    // Keeps Run from sleeping in poll until BuildSlice finds no tree left to build.
    building_ = true;
    PublishRetry(path, std::nullopt);
}

// Drops the tree and plans the next try. A lack of watches is not counted as a failure: it waits a
// fixed time, and the doubling of RetryAfter is left as it was.
void ChangeTracker::BuildFailed(const QByteArray& path, Watch& watch)
{
    // Asked before the tree is deleted in the next step.
    const bool starved = watch.tree && watch.tree->Starved();
    watch.tree.reset();
    watch.state = Watch::State::Untrackable;
    if (starved) {
        watch.retryAt = clock_() + StarvedRetryAfter;
    } else {
        ++watch.failures;
        watch.retryAt = clock_() + RetryAfter(watch.failures);
    }
    // Holds the earliest retry of all the trees, so that RetryDue and the poll timeout need not
    // search for it.
    nextRetry_ = nextRetry_ ? std::min(*nextRetry_, watch.retryAt) : watch.retryAt;
    PublishRetry(path, watch.retryAt);
}

void ChangeTracker::RetryDue()
{
    // Only when one is due is every tree looked at: the thread comes here at
    // every slice and event, and a list may hold many thousands of trees.
    const TimePoint now = clock_();
    if (!nextRetry_ || now < *nextRetry_)
        return;
    // Worked out anew by the loop: trees that still wait put their time in, and a rebuild that
    // fails at once does so through BuildFailed.
    nextRetry_.reset();
    for (auto& [path, watch] : trees_) {
        if (watch.state != Watch::State::Untrackable)
            continue;
        // Rebuild changes the entry in place and neither adds nor removes one, so the loop over
        // the map can go on.
        if (now >= watch.retryAt)
            Rebuild(path, watch);
        else
            nextRetry_ = nextRetry_ ? std::min(*nextRetry_, watch.retryAt) : watch.retryAt;
    }
}

// The timeout for poll: -1 sleeps until something happens, 0 means a retry is already due.
int ChangeTracker::MsUntilRetry() const
{
    if (!nextRetry_)
        return -1;
    using std::chrono::milliseconds;
    // Rounded up: 0.4 ms left gives 1 ms. Rounded down it would give 0, and the loop would spin
    // until the time had come.
    const auto wait = std::chrono::ceil<milliseconds>(*nextRetry_ - clock_());
    return int(std::clamp<milliseconds::rep>(wait.count(), 0, INT_MAX));
}

// Builds a bit of one tree and returns true, or returns false after a full round in which no tree
// was waiting to be built.
bool ChangeTracker::BuildSlice()
{
    // From the tree the last slice worked on, round the others: from the
    // first, each slice would pass over every tree built before it, and a
    // list of many small trees would take the square of their number.
    auto it = trees_.lower_bound(nextToBuild_);
    // Counts the trees looked at, so the search ends after one lap although it starts in the
    // middle and wraps round.
    for (size_t looked = 0; looked < trees_.size(); ++looked, ++it) {
        if (it == trees_.end())
            it = trees_.begin();
        auto& [path, watch] = *it;
        if (watch.state != Watch::State::Building)
            continue;
        // The next slice goes on with this same tree until it is done. If the path has been
        // forgotten by then, lower_bound lands on the one after it.
        nextToBuild_ = path;
        const Work before = WorkOf(*watch.tree);
        const bool built = watch.tree->BuildSome(BuildSliceFolders);
        Account(*watch.tree, before);
        // Checked before `built`, so a tree that failed is not published as ready.
        if (watch.tree->Failed()) {
            BuildFailed(path, watch);
        } else if (built) {
            watch.state = Watch::State::Ready;
            watch.builtAt = clock_();
            watch.failures = 0;
            // The cost goes out before the tree is called ready, so whoever sees it ready finds
            // the cost as well.
            PublishCost(path, *watch.tree, watch.tree->Findings().entries);
            PublishReady(path, true, watch.exclusions.Patterns());
        }
        // One slice per call; Run looks at events and commands before the next.
        return true;
    }
    return false;
}

// Reads until the kernel's queue is empty and passes each event to the trees it concerns. Failed
// trees are rebuilt once at the end, not after each event.
void ChangeTracker::DrainEvents()
{
    // The events are read where they lie through a cast, so the buffer needs their alignment.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    // Only events make trees fail here; without any, no tree need be looked
    // at, which every update would otherwise do for all of them.
    bool dispatched = false;
    for (;;) {
        const ssize_t length = ::read(inotifyFd_, buffer.data(), buffer.size());
        if (length <= 0) {
            // Nothing more to read; anything else means events may be lost.
            if (length < 0 && errno != EAGAIN && errno != EINTR) {
                // An unexpected error is treated like an overflow: the trees can no longer be
                // relied on, and all of them are built again.
                inotify_event lost{};
                lost.wd = -1;
                lost.mask = IN_Q_OVERFLOW;
                Dispatch(lost);
                dispatched = true;
            }
            break;
        }
        // Still read, though thrown away; left in the queue, they would wake poll again and again.
        if (eventsLost_)
            continue;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            Dispatch(*event);
            dispatched = true;
            // Events differ in length: the header is followed by len bytes for the name, padding
            // included. With a 16-byte header and len 16 the next one starts 32 bytes on.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (dispatched)
        RebuildFailed();
}

// Turns one inotify event into calls on the trees. It marks trees as failed but does not rebuild
// them, so the callers have to run RebuildFailed afterwards.
void ChangeTracker::Dispatch(const inotify_event& event)
{
    if (event.mask & IN_Q_OVERFLOW) {
        // An overflow does not say what was lost, so no tree can be taken as up to date.
        for (auto& [path, watch] : trees_) {
            if (watch.tree)
                watch.tree->Fail();
        }
        return;
    }
    // One descriptor can have several owners, as inotify gives the same one for the same folder,
    // for example when one watched folder lies inside another. They are fetched before Dropped is
    // called, so the loop still knows whom to tell.
    const std::vector<WatchRegistry::Owner> owners = watches_->Owners(event.wd);
    if (event.mask & IN_IGNORED)
        watches_->Dropped(event.wd);
    for (const WatchRegistry::Owner& owner : owners) {
        FolderTree& tree = *owner.tree;
        // Deleting or moving the watched folder itself ends its tree. For a folder further down,
        // these two bits alone do not.
        const bool root = owner.node == FolderTree::RootNode;
        if (event.mask & IN_UNMOUNT || (root && event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))
            tree.Fail();
        else if (event.mask & IN_IGNORED)
            tree.WatchGone(owner.node);
        else if (event.len > 0)
            tree.EntryChanged(owner.node, event.name, event.mask & IN_ISDIR,
                              event.mask & IN_ATTRIB);
        else if (event.mask & IN_ATTRIB)
            tree.FolderChanged(owner.node);
    }
}

// Kept apart from Dispatch because Rebuild deletes the tree, while Dispatch may still be going
// through owners that point to it.
void ChangeTracker::RebuildFailed()
{
    for (auto& [path, watch] : trees_) {
        if (watch.tree && watch.tree->Failed())
            Rebuild(path, watch);
    }
}

void ChangeTracker::MountTableChanged()
{
    // Only the trees with a mount point appearing or going inside; a mount
    // over the watched folder or above it is seen by the tree itself, which
    // checks at every update that its folder is still the one it read.
    for (auto& [path, watch] : trees_) {
        // A tree being built is asked as well, since a mount may appear in a part it has already
        // read.
        if (watch.tree && watch.tree->MountsChanged())
            Rebuild(path, watch);
    }
}
