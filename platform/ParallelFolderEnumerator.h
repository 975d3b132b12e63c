#pragma once

#include "platform/FolderEnumerator.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

// The folder walk with the file system's work on worker threads. Workers
// read folders ahead of the walk, in the order the walk will open them
// (depth first), each into a listing that holds the entries with their
// directory bits and sizes; opening a folder takes its listing when it is
// ready, or waits for it while the wait handler keeps the window served.
// The walk itself, and so its order, totals and stop rules, stays with the
// caller's thread: hard links are told apart there, in walk order.
//
// The read-ahead is bounded in folders and entries. When the walk stops,
// the work queued for it is dropped at once. A worker stuck in a system call
// (a dead network volume) holds up neither the walk, which can give up its
// wait, nor the program's exit: workers are never waited for.
class ParallelFolderEnumerator : public FolderEnumerator
{
public:
    // Called by a worker, with the folder's full path, before it reads it.
    using ReadHook = std::function<void(const std::string& path)>;

    explicit ParallelFolderEnumerator(int workers = 0, ReadHook beforeRead = {});
    ~ParallelFolderEnumerator() override;

    bool OpenRoot(const QByteArray& path) override;
    bool OpenChild(QByteArrayView name) override;
    bool Next(FolderEntry& entry) override;
    void Close() override;
    void setWaitHandler(WaitHandler handler) override { wait_ = std::move(handler); }

    // Folders queued, being read or read and not yet opened by the walk.
    size_t FoldersAhead() const;

    // At most this many folders read ahead of the walk, holding at most this
    // many entries in all (a folder the walk needs is read regardless).
    static constexpr size_t MaxFoldersAhead = 64;
    static constexpr size_t MaxEntriesAhead = 200000;

    struct Shared;
    struct Listing;
    struct Place;
    using PlacePtr = std::shared_ptr<const Place>;

private:
    struct Frame
    {
        std::shared_ptr<Listing> listing;
        PlacePtr place;
        size_t next = 0;
    };

    // The listing of the folder at `place`, once read; nothing when it will
    // never come or the wait was given up. With `parent`, nothing before
    // entry `index` of that folder will be opened any more.
    std::shared_ptr<Listing> Await(const PlacePtr& place, const PlacePtr* parent, quint32 index);

    std::shared_ptr<Shared> shared_;
    WaitHandler wait_;
    std::vector<Frame> frames_;
    std::unordered_set<ino_t> linkedFiles_;
};
