// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the walk and the workers of ParallelFolderEnumerator both handle: the
// batches the workers fill and the walk reads, the jobs they are read from,
// and the descriptors folders are opened relative to.

#include "walk/EnteringRule.h"
#include "walk/ExclusionRules.h"
#include "walk/ParallelFolderEnumerator.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <QByteArray>
#include <QtGlobal>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ReadAhead {

using Place = ParallelFolderEnumerator::Place;

// A worker reads a folder and as much of the subtree below it as this many
// entries, or this many levels, allow before it hands the lot to the walk.
constexpr size_t BatchEntries = 4096;
constexpr size_t MaxBatchDepth = 64;
// A job that has read this many entries ends at its next subfolder when a
// worker is idle for want of work (and asks again only as often): coarse
// jobs while every worker is busy, none idle while folders are left.
constexpr size_t YieldAfter = 256;
// What a subfolder holds with its subtree, in entries, when a piece of a
// folder's subfolders is cut for an idle worker and none was read before:
// taken for a large one, a piece of one subfolder. Once a piece has been
// read, the rest of the folder knows better (Shared::Learn).
constexpr size_t UnknownSubtreeEntries = YieldAfter;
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
    Linked = 2,
    // Listed, but its size could not be looked up: its folder was read in
    // part.
    Unresolved = 4,
    // Left out by the watch's patterns: never reported, and a folder never
    // opened.
    Excluded = 8,
    // The listing gave no type: whether it is a folder is known only once
    // it has been looked up.
    Untyped = 16
};

// What a folder entry's value holds when it is not the index of the
// subfolder's listing in the same batch.
constexpr qint64 ReadApart = -1;  // read by a later job, at the top of its batch
constexpr qint64 NotEntered = -2; // "." and ".."

struct Entry
{
    quint32 nameOffset;
    quint16 nameLength;
    quint8 flags;
    // A file's size; for a folder, where its listing is.
    qint64 value;
    // A file's space on disk; 0 for a folder (its listing has its own).
    qint64 allocated;
};

struct FolderListing
{
    quint32 first = 0;
    quint32 count = 0;
    bool readable = false;
    // Readable: a read failed part way.
    bool failed = false;
    // Not readable: why it was not opened.
    EnteringRule::Outcome outcome = EnteringRule::Outcome::Entered;
    // The folder's own space on disk, as EnteringRule found it.
    qint64 allocated = 0;
};

} // namespace ReadAhead

// One job's reading: folders read at its top, each with as much of its
// subtree as the budget allowed, every folder's entries side by side in a
// few buffers that are used again and again, whatever the number of
// folders. Once handed over, a batch is only read.
struct ParallelFolderEnumerator::Batch
{
    std::vector<ReadAhead::Entry> entries;
    std::vector<char> names;                       // each name ends in a zero byte
    std::vector<ReadAhead::FolderListing> folders; // in the order they were read
    // The entries with more than one name, in ascending entry index, which
    // the walk's binary search relies on: a folder's entries are looked up,
    // and a large folder's stretches joined, in order, before any later
    // folder's entries are added.
    std::vector<std::pair<quint32, ino_t>> linkedInodes;

    void Clear()
    {
        entries.clear();
        names.clear();
        folders.clear();
        linkedInodes.clear();
    }

    bool WorthKeeping() const
    {
        return entries.capacity() <= ReadAhead::SpareEntriesAtMost &&
               names.capacity() <= ReadAhead::SpareNameBytesAtMost;
    }

    const char* Name(const ReadAhead::Entry& entry) const
    {
        return names.data() + entry.nameOffset;
    }
};

namespace ReadAhead {

using Batch = ParallelFolderEnumerator::Batch;

// Work for a worker: the watched folder with its subtree; or the subfolders
// of a folder already read, from entry `next` of its listing up to `end`,
// each with its subtree. Its place is that of the first folder it reads.
struct Job
{
    std::shared_ptr<Anchor> anchor;
    std::string relative; // of the folder opened, from the anchor
    std::string path;     // full, kept only when the rule or a hook needs it
    // For subfolders: the listing of the folder that holds them.
    std::shared_ptr<const Batch> source;
    quint32 folder = 0;
    quint32 next = 0;
    quint32 end = 0;
    ino_t inode = 0; // of the folder that holds them, when it was read
    // About how many entries each of those subfolders holds with its
    // subtree, from those read before it; 0 when not known. Pieces cut for
    // idle workers hold enough subfolders to be worth a hand-over.
    quint32 subtreeEntries = 0;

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
    std::shared_ptr<const EnteringRule> rule;
    bool marks;
    // The folders' full paths, for the rule (mount points, patterns) or the
    // hook.
    bool keepPaths;
    ParallelFolderEnumerator::ReadHook beforeRead;
    // The walk's shared state, for a job that ends early to feed an idle
    // worker; none for a watched folder read ahead of its walk.
    ParallelFolderEnumerator::Shared* shared = nullptr;
};

// A watched folder the caller said it will open next (Expect), read by a
// worker as its walk's first job would be, before the walk opens it.
struct Foreseen
{
    using Clock = std::chrono::steady_clock;
    // Read longer ago than this, it is read again when the walk opens it:
    // its count would tell of another time.
    static constexpr std::chrono::seconds FreshFor{1};

    QByteArray path;
    ExclusionRules exclusions;
    bool read = false; // the worker is done with it
    Clock::time_point readAt;
    // What the walk's opening would have found. No rule: it could not be
    // opened, and the walk opens it itself to tell why.
    std::shared_ptr<const EnteringRule> rule;
    // The folder that was read, which the path must still name.
    dev_t device = 0;
    ino_t inode = 0;
    bool marks = false;
    bool keepPaths = false;
    std::shared_ptr<Batch> batch;
    // The watched folder, for the walk's worker limit.
    std::shared_ptr<Anchor> anchor;
    std::vector<std::pair<Place, Job>> rest;
    std::vector<std::pair<Place, quint32>> tops;

    bool Fresh() const { return Clock::now() - readAt <= FreshFor; }
    // Read, lately, and of the folder the path names now.
    bool StillHolds() const
    {
        struct stat st;
        return rule && Fresh() && ::stat(path.constData(), &st) == 0 && st.st_dev == device &&
               st.st_ino == inode;
    }
};

} // namespace ReadAhead
