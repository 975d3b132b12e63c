// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/FolderEnumerator.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

namespace ReadAhead {
struct Foreseen;
}

// The folder walk with the file system's work on worker threads. Workers
// read folders ahead of the walk, in the order the walk will open them
// (depth first): a job reads the watched folder, or the next subfolders of a
// folder already read, each with as much of its subtree as a batch holds,
// with the entries' directory bits and sizes; the sizes in a large folder
// are looked up by every free worker. Jobs are cut finer only while workers
// would otherwise wait: one subfolder a job while few are queued, and a job
// ends early, at a subfolder, when a worker is idle for want of work. Opening a folder takes its
// listing when it is ready, or waits for it while the wait handler keeps the window served. The
// walk itself, and so its order, totals and stop rules, stays with the caller's thread: hard links
// are told apart there, in walk order.
//
// The watched folders the caller will open next (Expect) are read too, one
// a worker, while the walk under way leaves the workers idle: opening one of
// them takes its reading, so a list of small trees is not read one hand-over
// between threads at a time.
//
// The read-ahead is bounded in batches and entries. When the walk stops,
// the work queued for it is dropped at once. A worker stuck in a system call
// (a dead network volume) holds up neither the walk, which can give up its
// wait, nor the program's exit: workers are never waited for.
class ParallelFolderEnumerator : public FolderEnumerator
{
public:
    // Called by a worker, with the folder's full path, before it reads it.
    using ReadHook = std::function<void(const std::string& path)>;

    // The read-ahead's bound: a job starts only while fewer than `batches`
    // folders read at the top of a batch wait for the walk (the jobs being
    // read counted with them), holding fewer than `entries` entries in all;
    // a folder the walk needs is read regardless. A job that starts within
    // the bound ends past it by what it brings: up to ChunkEntries folders,
    // each at the top of its batch.
    struct Bound
    {
        size_t batches;
        size_t entries;
    };
    static constexpr size_t MaxBatchesAhead = 1024;
    static constexpr size_t MaxEntriesAhead = 200000;
    // A job reads the subfolders found among at most this many entries of a
    // folder, and leaves the rest to another job: workers share the
    // subfolders of a large folder.
    static constexpr quint32 ChunkEntries = 512;

    // With the program's bound, MaxBatchesAhead and MaxEntriesAhead.
    explicit ParallelFolderEnumerator(int workers = 0, ReadHook beforeRead = {});
    ParallelFolderEnumerator(int workers, ReadHook beforeRead, Bound bound);
    ~ParallelFolderEnumerator() override;

    using FolderEnumerator::OpenRoot;
    RootOpening OpenRoot(const QByteArray& path, const ExclusionRules& exclusions) override;
    ChildOpening OpenChild(QByteArrayView name) override;
    qint64 FolderAllocated() const override { return folderAllocated_; }
    bool Next(FolderEntry& entry) override;
    bool ReadFailed() const override { return frames_.back().failed; }
    bool LeftOut() const override { return frames_.back().leftOut; }
    QByteArray TopPath() const override;
    void Close() override;
    void setWaitHandler(WaitHandler handler) override { wait_ = std::move(handler); }
    // Up to one watched folder a worker is read ahead of its walk, with
    // its exclusions.
    using FolderEnumerator::Expect;
    void Expect(const QList<WatchedRoot>& roots) override;

    // Jobs queued, being read, or read and not yet opened by the walk.
    size_t WorkAhead() const;

    // How many workers may read for one walk at once, asked at each opening
    // of a watched folder with its descriptor (a rotating disk reads
    // faster with fewer); 0 or less, or no function: all of them. The
    // lookups of a large folder's sizes count as readers.
    using WorkerLimit = std::function<int(int rootFd)>;
    void setWorkerLimit(WorkerLimit limit) { workerLimit_ = std::move(limit); }

    // How the workers spread over the walk since its watched folder was
    // opened, for benchmarks: cheap enough to be kept all the time.
    struct ReadingStats
    {
        int workers = 0;
        // The time the workers spent reading (jobs and lookups), added up,
        // and the time since the walk began: busy/since is how many
        // workers were busy on average.
        double busySeconds = 0;
        double sinceStart = 0;
        quint64 jobs = 0;
        // How often the walk waited for a folder, and for how long in all.
        quint64 walkWaits = 0;
        double walkWaitSeconds = 0;
        // How often a worker looked for a job, and how many jobs could
        // start then, on average.
        quint64 looks = 0;
        double readyMean = 0;
    };
    ReadingStats Stats() const;

    // Whether a worker reads for the walk, or may start to: false once the
    // read-ahead has reached its bound while the walk stands still, or has
    // read everything.
    bool ReadingAhead() const;

    // A folder's place in the walk: the index of its entry in each folder
    // above it, from the watched folder down. Places compare, as vectors do,
    // in the walk's order: a folder comes before everything inside it, and
    // all of that before the folder's later siblings.
    using Place = std::vector<quint32>;

    struct Batch;
    struct Shared;

private:
    // A folder read at the top of a batch: `folder` in `batch`.
    struct Top
    {
        std::shared_ptr<const Batch> batch;
        quint32 folder = 0;
    };

    // An open folder: its entries in `batch`, from `first` to `end`. A
    // folder read at the top of a batch holds the batch for the folders
    // opened on it.
    struct Frame
    {
        const Batch* batch;
        quint32 first;
        quint32 next;
        quint32 end;
        std::shared_ptr<const Batch> owner;
        // Read only in part; set on the way when a size could not be had.
        bool failed = false;
        // The patterns left an entry out; set on the way.
        bool leftOut = false;
    };

    // The folder at `place` as read at the top of a batch; no batch when it
    // will never come or the wait was given up. With `movesOn`, nothing
    // before `place` will be opened any more.
    Top Await(const Place& place, bool movesOn);
    // Opens the watched folder and queues its reading; false, with
    // `failure`, when it cannot be opened.
    bool Queue(const QByteArray& path, const ExclusionRules& exclusions, RootOpening& failure);
    // What was read ahead for the watched folder `path`, once read; nothing
    // when nothing was or it is of no use now (read with other exclusions,
    // or too long ago), and `givenUp` too when the wait for it was given up.
    std::shared_ptr<ReadAhead::Foreseen>
    TakeForeseen(const QByteArray& path, const ExclusionRules& exclusions, bool& givenUp);
    // Starts the walk of what was read ahead.
    void Adopt(ReadAhead::Foreseen& foreseen);
    int WorkersFor(int rootFd) const;
    void Enter(Top top);
    void Release(std::shared_ptr<const Batch> batch);

    std::shared_ptr<Shared> shared_;
    WaitHandler wait_;
    WorkerLimit workerLimit_;
    std::vector<Frame> frames_;
    // The place of the folder on top.
    Place place_;
    qint64 folderAllocated_ = 0;
    std::unordered_set<ino_t> linkedFiles_;
};
