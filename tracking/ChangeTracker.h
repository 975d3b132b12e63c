// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"
#include "walk/FolderTotals.h"
#include "walk/TreeFindings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FolderEnumerator;
class FolderTree;
class UntrackedReaders;
class WatchRegistry;
struct inotify_event;

// Follows the changes inside watched trees, so that a pass costs what
// changed rather than what exists. One background thread, at idle
// priority, owns one inotify descriptor and every tree: it builds a tree
// (each folder watched before it is read), turns events into marks on the
// folders they concern as they come, so that the kernel's queue never fills
// while waiting for a pass, and reads the marked folders again when a pass
// asks for a total. The window thread only sends requests and waits for
// answers; it never touches a tree.
//
// An answer is always either what a full walk would find (the total, the
// entries, the folders it could not read), or "walk in full": the tree is
// not tracked (not asked for, on a volume that does not report all its
// changes), not built yet, or dropped and being built again (events lost, a
// mount or unmount, the watched folder moved or deleted, a read error, the
// hourly rebuild, Invalidate), or its last build failed and waits to be
// tried again (RetryAfter).
class ChangeTracker
{
public:
    // Every tree is built anew at least this often: a safety net should the
    // kernel ever miss an event.
    static constexpr std::chrono::minutes RebuildAfter{60};
    // A build that failed for want of descriptors or memory is tried again
    // this soon: they are given back in their own time.
    static constexpr std::chrono::seconds StarvedRetryAfter{10};

    // How long a tree waits to be built again after `failures` builds in a
    // row failed (for another reason than a shortage): a minute after the
    // first, twice as long after each next one, at most RebuildAfter. A
    // failure may well be passing; one that is not costs a full walk at
    // every pass, and a build at every retry.
    static std::chrono::minutes RetryAfter(int failures);

    using TimePoint = std::chrono::steady_clock::time_point;
    // Where the tracker's thread reads the time: the steady clock, or a
    // test's clock that it steps.
    using Clock = std::function<TimePoint()>;

    // `watchBudget` caps the inotify watches all trees take together; past
    // it, folders are walked in full at every update (the biggest folders
    // get the watches: see FolderTree).
    ChangeTracker();
    explicit ChangeTracker(size_t watchBudget, Clock clock = {});
    // Waits for the thread however long it takes; Stop first to bound it.
    ~ChangeTracker();

    // False when the environment asks for a full walk at every pass
    // (BYTETALLY_INCREMENTAL=0).
    static bool WantedByEnvironment();

    ChangeTracker(const ChangeTracker&) = delete;
    ChangeTracker& operator=(const ChangeTracker&) = delete;

    // Starts building the tree of the folder `path` in the background,
    // leaving out what `exclusions` leave out of a walk. Tracked already
    // with other patterns, the tree is built again with these (until then
    // updates say "walk in full"); with the same ones, nothing happens.
    void Track(const QByteArray& path, ExclusionRules exclusions = {});
    // Drops the tree of `path` and its watches.
    void Forget(const QByteArray& path);
    // Drops what is known of `path` and builds it anew: until it is built,
    // updates say "walk in full".
    void Invalidate(const QByteArray& path);

    // True while the tree of `path` is built and current.
    bool Ready(const QByteArray& path) const;
    // The same, for a tree built with the patterns `exclusions`: a count
    // made with others is not this watch's.
    bool Ready(const QByteArray& path, const ExclusionRules& exclusions) const;
    // When the tree of `path` is built again, its last build having failed;
    // nothing while it is built or being built, or not tracked.
    std::optional<TimePoint> RetryAt(const QByteArray& path) const;

    // Called every few milliseconds while Update waits: it keeps the window
    // served, and returns false to give the wait up.
    using WaitHandler = std::function<bool()>;
    void setWaitHandler(WaitHandler handler) { waitHandler_ = std::move(handler); }

    // What a full walk of the tree with its patterns would find now; the
    // space on disk in findings.allocated.
    struct Count
    {
        qint64 total = 0;
        TreeFindings findings;
        // Every folder's totals (FolderTree::FolderTotalsNow): never changed
        // once made, so the window thread reads them as they are.
        std::shared_ptr<const FolderTotals> folders;
    };

    // The count of the tree of `path` as it is now; nothing when it has to
    // be walked in full, or the wait was given up (the update goes on all
    // the same, so the tree stays consistent).
    std::optional<Count> UpdateCount(const QByteArray& path);
    // Its total alone.
    std::optional<qint64> Update(const QByteArray& path);

    // True when a full walk of the tree of `path` costs less than an update
    // of it, as its build or its last update found the tree: the pass had
    // better walk it in full (the parallel count) than ask for an update.
    bool CheaperToWalk(const QByteArray& path) const;
    // The rule: an update walks the entries of the folders without a watch
    // whatever changed or not: `alone` on the tracker's one thread, while a
    // count walks all the tree's `entries` on `processors` threads
    // (CountingThreads), which read a tree up to MaxWalkSpeedup times as
    // fast as one; and `enumerated` with the count's own enumerator, each
    // costing EnumeratedCost times what the count pays for an entry, for
    // the opening of each such folder apart (about 2.3 measured, for
    // subtrees of some 20,000 entries), so that an update is never
    // costlier than the walk. Each of the `aloneFolders` folders walked on
    // the tracker's thread costs FolderCost entries besides its own, for
    // its opening by path and its listing (8,873 of them holding 17,746
    // entries took 0.17 to 0.19 s, about 7 entries of a one-thread walk a
    // folder). The rest of an update (what changed in watched folders) is
    // left out: it costs a walk as much. Less than FewUntracked of that
    // work costs an update a few milliseconds, no more than a walk's start:
    // the tracker answers.
    //
    // Where the tracker has workers (UntrackedReaders, as many as the
    // count's threads), they read the small folders without a watch instead
    // of its thread: `pooled` entries in `pooledFolders` folders, on as
    // many threads as the count, each entry costing PooledCost and each
    // folder PooledFolderCost of what the count pays for one entry, over
    // PooledCostDivisor: the folder's opening, listing and hand-over weigh
    // more than an entry's fstatat (on 15 cores, in the processor time the
    // update takes against the walk's: 401,000 entries in 46,000 folders of
    // a 500,000-entry tree, 0.9 of its walk; 4.07 million in 358,000 of a
    // 5.8-million-entry tree, 0.9; 17,800 in 8,900 folders of two, a
    // quarter of a 250,000-entry tree's walk, most of it the update's own
    // start).
    struct UpdateWork
    {
        quint64 alone = 0;
        quint64 aloneFolders = 0;
        quint64 pooled = 0;
        quint64 pooledFolders = 0;
        quint64 enumerated = 0;
    };
    static bool CheaperToWalk(const UpdateWork& work, quint64 entries, int processors);
    static constexpr int MaxWalkSpeedup = 6;
    static constexpr quint64 FewUntracked = 4096;
    static constexpr quint64 EnumeratedCost = 3;
    static constexpr quint64 FolderCost = 6;
    static constexpr quint64 PooledCost = 1;
    static constexpr quint64 PooledFolderCost = 3;
    static constexpr quint64 PooledCostDivisor = 1;

    size_t WatchesInUse() const;
    // fstatat calls made by all trees so far: the work updates cost.
    quint64 StatCalls() const { return statCalls_.load(); }
    // Folders without a watch walked in full so far by all trees: by the
    // enumerator (CreateFolderEnumerator's, made at the first build), and on
    // the tracker's own thread.
    quint64 UntrackedWalkedByEnumerator() const { return walkedByEnumerator_.load(); }
    quint64 UntrackedWalkedAlone() const { return walkedAlone_.load(); }
    // By the tracker's workers, and how many of them read some in the last
    // update.
    quint64 UntrackedWalkedByWorkers() const { return walkedByWorkers_.load(); }
    int UntrackedReadersUsed() const { return readersUsed_.load(); }

    // For tests: what makes the enumerator, instead of
    // CreateFolderEnumerator, and from how many entries it walks an
    // untracked folder (FolderTree::EnumeratedFrom). Set before the first
    // Track.
    using EnumeratorFactory = std::function<std::unique_ptr<FolderEnumerator>()>;
    void setEnumeratorFactory(EnumeratorFactory factory, quint64 enumeratedFrom);

    // Asks the thread to end: an update or build under way gives up at its
    // next folder, and the thread gets back the normal priority where the
    // system allows it. Returns at once.
    void RequestStop();
    // Asks the thread to end and waits for it at most `bound`. True when it
    // has ended, so that destruction costs no more wait. False when it is
    // still at work: at the lowest priority on a busy machine it may get no
    // processor for seconds, and a program that is ending had better leave
    // it to the process's exit than wait.
    bool Stop(std::chrono::milliseconds bound);

    // For tests: events are read and thrown away while `lost` is true, as if
    // the kernel's queue had overflowed; and an overflow is reported.
    void setEventsLost(bool lost);
    void ReportOverflow();

private:
    enum class CommandKind
    {
        Track,
        Forget,
        Invalidate,
        Update,
        LoseEvents,
        KeepEvents,
        Overflow,
        Stop,
    };
    struct Command
    {
        CommandKind kind;
        QByteArray path;
        quint64 request = 0;
        ExclusionRules exclusions = {}; // Track's
    };
    struct Watch
    {
        enum class State
        {
            Building,
            Ready,
            Untrackable, // its build failed: built again at retryAt
        };
        std::unique_ptr<FolderTree> tree;
        ExclusionRules exclusions;
        State state = State::Building;
        TimePoint builtAt;
        TimePoint retryAt;
        // Builds failed in a row since the last that succeeded.
        int failures = 0;
    };

    void Send(Command command);
    // Sends `command` and waits for its answer.
    std::optional<Count> Call(Command command);
    void Run();
    bool Handle(const Command& command);
    void Answer(quint64 request, std::optional<Count> count);
    std::optional<Count> UpdateTree(const QByteArray& path);
    void Rebuild(const QByteArray& path, Watch& watch);
    void BuildFailed(const QByteArray& path, Watch& watch);
    // Builds again the trees whose retry is due.
    void RetryDue();
    // How long the thread may sleep before a retry falls due; -1 for ever.
    int MsUntilRetry() const;
    // Builds some of one tree that is being built; false when none is.
    bool BuildSlice();
    void DrainEvents();
    void Dispatch(const inotify_event& event);
    void RebuildFailed();
    void MountTableChanged();
    // `ready`: built with the patterns `patterns`.
    void PublishReady(const QByteArray& path, bool ready,
                      const std::vector<std::string>& patterns = {});
    void PublishRetry(const QByteArray& path, std::optional<TimePoint> at);
    // Whether the tree of `path`, built or just updated, with `entries` in
    // all, is cheaper walked.
    void PublishCost(const QByteArray& path, const FolderTree& tree, quint64 entries);
    // The enumerator that walks the untracked folders of every tree, made
    // on first use.
    FolderEnumerator& Enumerator();
    // The workers that read the small untracked folders of every tree, made
    // on first use; none where the count reads on one thread.
    UntrackedReaders* Readers();
    struct Work
    {
        quint64 statCalls = 0;
        quint64 enumerated = 0;
        quint64 alone = 0;
        quint64 pooled = 0;
    };
    static Work WorkOf(const FolderTree& tree);
    // Adds what `tree` did since `before` to the tracker's counts.
    void Account(const FolderTree& tree, const Work& before);

    WaitHandler waitHandler_;
    const Clock clock_;

    // Shared with the thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<Command> commands_;
    std::map<quint64, std::optional<Count>> answers_;
    std::set<quint64> abandoned_;
    // The trees built and current, with the patterns they were built with.
    std::map<QByteArray, std::vector<std::string>> ready_;
    std::map<QByteArray, TimePoint> retries_;
    // Ready trees that a full walk counts faster than an update.
    std::set<QByteArray> cheaperToWalk_;
    quint64 nextRequest_ = 0;
    bool ended_ = false; // the thread has left Run
    pid_t threadId_ = 0; // while it runs
    std::atomic<quint64> statCalls_{0};
    std::atomic<quint64> walkedByEnumerator_{0};
    std::atomic<quint64> walkedAlone_{0};
    std::atomic<quint64> walkedByWorkers_{0};
    std::atomic<int> readersUsed_{0};
    EnumeratorFactory enumeratorFactory_;
    quint64 enumeratedFrom_ = 0; // 0: FolderTree's own
    // Read by the trees at every folder.
    std::atomic<bool> stopping_{false};

    // The thread's own.
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int mountTableFd_ = -1;
    bool eventsLost_ = false;
    std::unique_ptr<WatchRegistry> watches_;
    // Destroyed after the trees, which walk with it.
    std::unique_ptr<FolderEnumerator> enumerator_;
    std::unique_ptr<UntrackedReaders> readers_;
    bool readersMade_ = false;
    std::map<QByteArray, Watch> trees_;
    // A tree may be being built: set when one starts, cleared once a slice
    // finds none.
    bool building_ = false;
    // The first retryAt of the trees whose build failed; none when none did.
    std::optional<TimePoint> nextRetry_;
    // Where the next slice looks first.
    QByteArray nextToBuild_;
    std::thread thread_;
};
