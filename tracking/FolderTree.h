// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/FolderListing.h"
#include "tracking/FolderOpener.h"
#include "tracking/LinkCounts.h"
#include "tracking/Space.h"
#include "tracking/TreeReading.h"
#include "tracking/UntrackedReaders.h"
#include "tracking/WatchRegistry.h"
#include "walk/ExclusionRules.h"
#include "walk/FolderTotals.h"
#include "walk/TreeFindings.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <QByteArray>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The recorded state of one watched tree, kept so that a pass reads again
// only what changed. One node per folder holds the folder's identity, its
// inotify watch, its own blocks, the space of its entries with one name
// (bytes and blocks), and its entries with several names; a large folder
// also keeps each entry's size, so that one changed name costs one fstatat,
// not a reading of the whole folder. Entries with several names are counted
// once per tree through a count of names per inode, and the tree's total and
// space on disk are kept up to date as nodes change.
//
// The total always follows a full walk's rules: folders are entered through
// EnteringRule, with the watch's patterns, and read as FolderListing reads
// them. What the patterns leave out gets no node and no watch, and is never
// opened. Events mark folders and names; Update reads them again. A folder
// that gets no watch, or that can be read only in part (listed but not
// searched), is walked in full at every update, with everything under it:
// a big one by the enumerator a count walks with, when the tree has one
// (see setEnumerator), small ones by the tracker's workers (setReaders),
// else on this thread by TreeReading.
//
// The watch budget goes to the folders that hold the most entries, each
// watch sparing that many fstatat calls at every update: once it is spent,
// a folder met in the build that holds more entries than the smallest
// watched folder without subfolders takes that one's watch, which is then
// walked in full instead (see MakeRoomFor). The build is depth first, so
// this is a choice among the folders met so far, not the best over the
// whole tree; it costs a getdents64 reading of each folder met past the
// budget, and a queue of the watched folders without subfolders while the
// tree is being built.
//
// Holds no descriptor between calls, however many trees are kept: each call
// opens the watched folder again by its path, as a walk does, checks that
// it is still the folder recorded, and closes what it opened before it
// returns.
//
// Lives on the tracker's thread only.
class FolderEnumerator;

class FolderTree
{
public:
    using NodeId = quint32;
    static constexpr NodeId RootNode = 0;
    // From this many entries on, a folder keeps each entry's size.
    static constexpr size_t LargeFolder = 2048;

    // `stop`, when given, is read at every folder a build or an update
    // visits: once it is set they give up where they are, and the tree is
    // not to be used again. `exclusions` leave entries out, as in the walk.
    FolderTree(QByteArray path, WatchRegistry& watches, const std::atomic<bool>* stop = nullptr,
               ExclusionRules exclusions = {});
    ~FolderTree();

    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    // The walk of the folders without a watch: the enumerator's, shared by
    // every tree of the thread, and kept by the caller for as long as the
    // tree; none, TreeReading's on this thread. A watch with patterns is
    // always walked by TreeReading: the enumerator would match them below
    // each such folder rather than below the watched one.
    //
    // Only a folder whose subtree held at least `from` entries at its last
    // walk goes to the enumerator (the build's walks, with nothing known,
    // stay here): each of its walks opens the folder by path, reads the
    // mount table and the volume's kind, and hands over to a worker, which
    // costs a small folder more than its fstatat calls.
    static constexpr quint64 EnumeratedFrom = 1024;
    void setEnumerator(FolderEnumerator* enumerator, quint64 from = EnumeratedFrom)
    {
        enumerator_ = enumerator;
        enumeratedFrom_ = from;
    }

    // Opens the watched folder and starts the build with it. False when it
    // cannot be opened, or lies on a volume that does not report all its
    // changes: such a tree is never tracked.
    bool Open();

    // Visits up to `folders` more folders of the build (each watched before
    // it is read). True once the tree is built.
    bool BuildSome(size_t folders);
    bool Built() const { return opened_ && pending_.empty(); }

    // A failure a full walk would not meet (a read error, out of
    // descriptors), or the watched folder itself changed: the tree cannot be
    // brought up to date and must be built anew.
    bool Failed() const { return failed_; }
    // The failure was for want of descriptors or memory, which may be back
    // at the next pass.
    bool Starved() const { return starved_; }

    // Events. `name` was created, deleted, moved, written or changed its
    // attributes in the folder `node`.
    void EntryChanged(NodeId node, std::string_view name, bool isFolder, bool attributes);
    // The folder's own attributes changed (its permissions, perhaps).
    void FolderChanged(NodeId node);
    // Its watch ended without this tree asking (folder deleted, volume gone).
    void WatchGone(NodeId node);
    // Something happened that this tree cannot follow (its volume went, the
    // watched folder itself moved).
    void Fail() { failed_ = true; }
    // True when a mount or unmount happened inside the tree.
    bool MountsChanged() const
    {
        return !reading_ || reading_->Rule().Boundary().MountPointsChanged();
    }

    // Brings the total up to date with the folder as it is now. False when
    // that cannot be done (see Failed), or it was stopped.
    bool Update();

    qint64 Total() const { return total_.size; }
    // The totals of every folder, as a walk of the tree now would give them
    // (see FolderTotals), derived from the records in one pass over them
    // without a system call. The same set as at the last call while nothing
    // changed. A file with several names in the tree counts in the first
    // folder holding one of its names in this set's order (a folder's
    // subfolders by name, an untracked subtree in its walk's order), which
    // need not be the order a walk meets them in: a folder holding all the
    // tree's names of each such file, or none, has exactly a walk's figures.
    std::shared_ptr<const FolderTotals> FolderTotalsNow();
    // The entries, space on disk and unreadable folders a full walk would
    // find now, paths starting with Path().
    TreeFindings Findings() const;
    const QByteArray& Path() const { return path_; }
    // fstatat calls made so far: what the work of an update is measured by.
    quint64 StatCalls() const { return statCalls_; }
    // What an unchanged update costs: the entries walked in full at every
    // update, in folders without a watch, by this thread (`aloneEntries`,
    // in `aloneFolders` folders, each opened by its path, which costs more
    // than its entries when they are few) and by the enumerator
    // (`enumeratedEntries`).
    struct UntrackedWork
    {
        quint64 aloneEntries = 0;
        quint64 aloneFolders = 0;
        quint64 enumeratedEntries = 0;
        // By the workers (setReaders), in `pooledFolders` folders.
        quint64 pooledEntries = 0;
        quint64 pooledFolders = 0;
    };
    UntrackedWork Untracked() const;
    // Folders without a watch walked in full so far, by the enumerator and
    // on this thread: what tells which engine an update used.
    struct UntrackedWalks
    {
        quint64 enumerated = 0;
        quint64 alone = 0;
        quint64 pooled = 0; // by the workers (setReaders)
    };
    const UntrackedWalks& Walks() const { return walks_; }
    // True when its folders without a watch are walked on this thread alone.
    bool WalksAlone() const { return !enumerator_ || !reading_ || reading_->Excluding(); }

    // The workers that read the folders without a watch that the
    // enumerator does not (all of them without one), shared by every tree
    // of the thread; none, this thread reads them.
    void setReaders(UntrackedReaders* readers) { readers_ = readers; }
    // The workers that read folders in the last update, by their number.
    const std::set<int>& ReadersUsed() const { return readersUsed_; }
    // A job for the workers holds this many folders at most, or about this
    // many entries: enough to make the hand-over a small part of it.
    static constexpr size_t JobFolders = 64;
    static constexpr quint64 JobEntries = 1024;

private:
    enum class State : quint8
    {
        Pending,   // to be visited
        Watched,   // watched and read
        Untracked, // no watch: walked in full at every update
        Closed,    // not entered: no access, a mount point, gone
        Free,      // no folder: the id is free
    };

    struct Linked
    {
        std::string name; // empty in an untracked subtree
        ino_t inode = 0;
        Space space;
        FolderTotals::Index folder = 0; // in an untracked subtree: in `below`
    };

    struct FileRecord
    {
        ino_t inode = 0;
        Space space;
        bool linked = false;
    };

    struct LargeRecords
    {
        std::unordered_map<std::string, FileRecord> files;
        std::unordered_set<std::string> dirtyNames;
    };

    struct Node
    {
        NodeId parent = RootNode;
        // The folder's own st_blocks, when du counts them: entered, or there
        // but closed to this user.
        quint32 ownBlocks = 0;
        std::string name;
        dev_t device = 0;
        ino_t inode = 0;
        int wd = -1;
        quint32 depth = 0;
        State state = State::Pending;
        bool dirty = false;      // in dirty_
        bool whole = false;      // to be read whole, not name by name
        bool stale = false;      // to be walked anew by its parent
        bool mountPoint = false; // listed in the mount table: never touched
        bool unreadable = false; // closed: it could not be opened
        bool leftOut = false;    // the patterns left out one of its entries
        // Its entries with one name; in an untracked subtree, everything
        // under it but the folder itself, its folders' own blocks included.
        Space singles;
        // Files among its entries; in an untracked subtree, all its entries.
        quint64 files = 0;
        std::vector<std::string> unreadableBelow; // untracked: by full path
        std::vector<Linked> linked;
        std::map<std::string, NodeId> children;
        std::unique_ptr<LargeRecords> large;
        // Untracked: the folders of its subtree as its last walk found them
        // (TreeReading::Summary::folders); none for a folder alone read in
        // full, whose figures say it all.
        std::unique_ptr<const FolderTotals> below;
    };

    NodeId NewNode(NodeId parent, const std::string& name);
    void Visit(NodeId id);
    // Not entered; `unreadable`: there, but it could not be opened.
    void CloseNode(NodeId id, int parentFd, bool unreadable);
    void ClaimAndRead(NodeId id, int fd, const std::string& path);
    // The budget is spent: frees the watch of the smallest watched folder
    // without subfolders if the open folder `fd` of `id` holds more entries.
    // True when a watch was freed.
    bool MakeRoomFor(NodeId id, int fd);
    // A watched folder's entries, as the choice of watches weighs them.
    quint64 EntriesOf(NodeId id) const;
    void Refresh(NodeId id);
    void ReadWhole(NodeId id, int fd);
    void ReadNames(NodeId id, int fd);
    void SyncFolders(NodeId id, int fd, const std::vector<std::string>& names);
    void CheckFolder(NodeId id, int fd, const std::string& name);
    bool SameFolder(int parentFd, NodeId id);
    // Turns a watched folder read in part into one walked in full.
    void Untrack(NodeId id);
    void RewalkUntracked(NodeId id);
    // `enumerated`: by the enumerator, where it can.
    void Summarize(NodeId id, int fd, const std::string& path, bool enumerated = false);
    enum class Walked : std::uint8_t
    {
        Done,
        Alone,     // the enumerator cannot: TreeReading walks it
        Elsewhere, // the path names another folder now, or none
        Failed,
    };
    // Whether the enumerator walks the untracked folder `id`.
    bool Enumerated(NodeId id) const;
    // Whether the workers walk it.
    bool Pooled(NodeId id) const;
    // Adds the untracked folder `id` to `job`, which goes to the workers
    // once it is full.
    void HandOut(NodeId id, UntrackedReaders::Job& job);
    void Submit(UntrackedReaders::Job job);
    // Takes in what the workers read.
    void Merge(UntrackedReaders::Job job);
    // Records what the walk of the untracked folder `id` found.
    void Add(NodeId id, TreeReading::Summary& summary);
    // Walks the folder `id` at `path` with the enumerator.
    Walked Enumerate(NodeId id, const std::string& path, TreeReading::Summary& summary);
    // Adds up the walk the enumerator has opened at `path`; false when it
    // could not end (out of descriptors, stopped).
    bool AddUp(const std::string& path, TreeReading::Summary& summary);
    // Whether `path` names the folder `id` (as the enumerator opens it).
    bool Names(const std::string& path, NodeId id) const;
    // Reads the untracked folders ahead, in the order an update walks them.
    void ExpectUntracked();
    // Takes the folder's own blocks from what fstat says of it now.
    void SetOwn(NodeId id, const struct stat& st);
    // Looks the open folder `fd` up again for its own blocks.
    void RestatOwn(NodeId id, int fd);
    // Whether the patterns leave out the entry `name` of the folder `id`.
    bool Excluded(NodeId id, std::string_view name, bool isFolder) const;
    FolderListing::Filter FilterFor(const std::string& path) const;
    // A name left out by the patterns changed in a watched folder: if it
    // is one more name of a file the tree counts under another, that file's
    // folder is read again.
    void CheckExcludedLinks();
    void RestatLinked(NodeId id);
    bool HasNamesOutside(const Node& node) const;
    void LookUpNewLinks();
    void ProcessDirty();
    void WalkPending(size_t folders);
    // Opens the watched folder for the call under way: false when it is
    // gone, closed to this user, or another folder now (`rootFd_` is -1).
    bool HoldRoot();
    // Closes every descriptor the call opened.
    void LetGo();
    void RefreshMounts();
    // The folder `id` is read again under its name by its parent.
    void Reread(NodeId id);
    std::optional<NodeId> NodeAt(const std::string& path) const;
    void Unreachable(NodeId id);

    std::shared_ptr<const FolderTotals> DeriveFolderTotals();
    // Adds the untracked subtree recorded in `node` below the folder `at`.
    void Splice(const Node& node, FolderTotals& totals, FolderTotals::Index at);
    // Adds a file with several names to the folder `at` if no folder before
    // it in this round of DeriveFolderTotals did.
    void CountLinked(const Linked& linked, FolderTotals::Figures& figures);
    static void SpliceBelow(const FolderTotals& below, FolderTotals& totals, FolderTotals::Index at,
                            qint64 ownBlocks);

    void MarkDirty(NodeId id);
    void MarkName(NodeId id, const std::string& name);
    void AddFile(NodeId id, const FolderListing::File& file);
    void RemoveRecord(NodeId id, const std::string& name);
    void ClearFiles(NodeId id);
    void DropChild(NodeId parent, const std::string& name);
    void Drop(NodeId id);

    int OpenNode(NodeId id);
    std::string PathOf(NodeId id) const;
    // The same at the end of `out`, without a string of its own.
    void AppendPath(NodeId id, std::string& out) const;
    // A path of the tree as the walk reports it: below Path() rather than
    // the watched folder's path without links.
    QByteArray Reported(const std::string& path) const;
    void FailOn(int error);
    // Failed, or asked to stop: the work under way goes no further.
    bool Halted() const;

    QByteArray path_;
    WatchRegistry& watches_;
    const std::atomic<bool>* stop_;
    int rootFd_ = -1; // only while a call runs
    bool opened_ = false;
    // Watches go to the biggest folders met: from the opening to the end of
    // the build.
    bool choosing_ = false;
    bool failed_ = false;
    bool starved_ = false;
    // The mount table was read in this round of reading (an update, or a
    // slice of the build).
    bool mountsRefreshed_ = false;
    ExclusionRules exclusions_; // until the rule is made, when the tree opens
    std::optional<TreeReading> reading_;
    FolderEnumerator* enumerator_ = nullptr;
    UntrackedReaders* readers_ = nullptr;
    std::set<int> readersUsed_;
    quint64 enumeratedFrom_ = EnumeratedFrom;
    UntrackedWalks walks_;
    std::unique_ptr<FolderOpener> opener_;
    std::vector<Node> nodes_;
    std::vector<NodeId> freeIds_;
    std::vector<NodeId> pending_;
    std::vector<NodeId> dirty_;
    // Names the patterns leave out that changed in watched folders.
    std::set<std::pair<NodeId, std::string>> excludedChanged_;
    // While the tree is being built: the watched folders without subfolders,
    // fewest entries first, as candidates to give their watch up. Entries
    // may be out of date; they are checked as they come out.
    using Candidate = std::pair<quint64, NodeId>;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> smallWatched_;
    LinkCounts links_;
    Space total_;
    // The last set FolderTotalsNow gave, and whether a record changed since.
    std::shared_ptr<const FolderTotals> folderTotals_;
    bool changed_ = true;
    quint32 derivations_ = 0; // the rounds of LinkCounts::CountOnce
    // What the untracked folder `id` held before ClearFiles, for Add to
    // tell whether its walk found the same.
    struct Cleared
    {
        NodeId id = ~NodeId(0);
        Space singles;
        quint64 files = 0;
        std::vector<Linked> linked;
    };
    Cleared cleared_;
    quint64 statCalls_ = 0;
};
