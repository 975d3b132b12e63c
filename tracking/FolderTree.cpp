// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/FolderTree.h"

#include "platform/FileSystemKind.h"
#include "walk/FolderEnumerator.h"
#include "walk/LinuxFolderReading.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <QScopeGuard>
#include <sys/stat.h>
#include <unistd.h>

FolderTree::FolderTree(QByteArray path, WatchRegistry& watches, const std::atomic<bool>* stop,
                       ExclusionRules exclusions)
    : path_(std::move(path)), watches_(watches), stop_(stop), exclusions_(std::move(exclusions))
{}

FolderTree::~FolderTree()
{
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        if (nodes_[id].wd >= 0)
            watches_.Remove(nodes_[id].wd, {this, id});
    }
    LetGo();
}

bool FolderTree::Open()
{
    FolderEnumerator::RootOpening failure = FolderEnumerator::RootOpening::NoAccess;
    std::optional<LinuxFolderReading::WatchedFolder> folder =
        LinuxFolderReading::OpenWatchedFolder(path_, failure);
    if (!folder) {
        starved_ = failure == FolderEnumerator::RootOpening::OutOfDescriptors;
        return false;
    }
    rootFd_ = folder->fd;
    opener_ = std::make_unique<FolderOpener>(rootFd_);
    const auto release = qScopeGuard([this] { LetGo(); });
    if (!FileSystemKind::NotifiesCompletelyAt(rootFd_))
        return false;
    struct stat st;
    if (::fstat(rootFd_, &st) != 0)
        return false;
    reading_.emplace(EnteringRule(std::move(folder->boundary), std::move(exclusions_)),
                     folder->marksLastEntry);
    nodes_.emplace_back();
    nodes_[RootNode].device = st.st_dev;
    nodes_[RootNode].inode = st.st_ino;
    SetOwn(RootNode, st);
    opened_ = true;
    choosing_ = true;
    ClaimAndRead(RootNode, rootFd_, reading_->Rule().Boundary().Root());
    return !failed_;
}

bool FolderTree::BuildSome(size_t folders)
{
    mountsRefreshed_ = false;
    if (!pending_.empty() && !failed_) {
        const auto release = qScopeGuard([this] { LetGo(); });
        // Built from the folder that was read first, or not at all.
        if (HoldRoot())
            WalkPending(folders);
        else
            failed_ = true;
    }
    // The choice of watches ends with the build: folders made later get a
    // watch while there is one to spare.
    if (Built()) {
        choosing_ = false;
        smallWatched_ = {};
    }
    return Built();
}

// ---- Events ----

void FolderTree::EntryChanged(NodeId node, std::string_view name, bool isFolder, bool attributes)
{
    if (node >= nodes_.size() || nodes_[node].state != State::Watched)
        return;
    const std::string entry(name);
    if (Excluded(node, entry, isFolder)) {
        // Nothing of it counts; but the folder's own blocks may have grown,
        // a file may have gained a name here, and the folder's totals say
        // whether the patterns left something out.
        if (!isFolder)
            excludedChanged_.emplace(node, entry);
        // Read again for whether the patterns leave anything out of it.
        MarkName(node, entry);
        return;
    }
    // A subfolder's permissions decide what a walk reaches under it.
    if (isFolder && attributes) {
        const auto child = nodes_[node].children.find(entry);
        if (child != nodes_[node].children.end())
            nodes_[child->second].stale = true;
    }
    MarkName(node, entry);
}

void FolderTree::FolderChanged(NodeId node)
{
    if (node >= nodes_.size() || nodes_[node].state == State::Free)
        return;
    // No parent in the tree could read the root's name again, so a change to the root fails the
    // whole tree.
    if (node == RootNode) {
        failed_ = true;
        return;
    }
    nodes_[node].stale = true;
    MarkName(nodes_[node].parent, nodes_[node].name);
}

void FolderTree::WatchGone(NodeId node)
{
    if (node >= nodes_.size() || nodes_[node].state == State::Free)
        return;
    // The watch has already ended; with -1 here, neither Drop nor the destructor removes it a
    // second time.
    nodes_[node].wd = -1;
    FolderChanged(node);
}

void FolderTree::MarkDirty(NodeId id)
{
    if (nodes_[id].dirty)
        return;
    nodes_[id].dirty = true;
    dirty_.push_back(id);
}

// A large folder collects the names, so that ReadNames can look up just these. A small one keeps
// no sizes by name and cannot replace a single entry, so it is read whole and the name is not
// used.
void FolderTree::MarkName(NodeId id, const std::string& name)
{
    Node& node = nodes_[id];
    if (node.large)
        node.large->dirtyNames.insert(name);
    else
        node.whole = true;
    MarkDirty(id);
}

// ---- Update ----

bool FolderTree::Update()
{
    if (failed_ || !Built())
        return false;
    const auto release = qScopeGuard([this] { LetGo(); });
    if (!HoldRoot())
        return false;
    mountsRefreshed_ = false;
    // Untracked folders tell nothing, and a file with names outside the
    // tree may have been written to through one of those: both are read
    // again every time. A file whose names all lie in the tree is written
    // through a watched folder, which reports it.
    ExpectUntracked();
    const auto expected = qScopeGuard([this] {
        if (enumerator_)
            enumerator_->Expect(QByteArrayList());
    });
    readersUsed_.clear();
    UntrackedReaders::Job job;
    for (NodeId id = 0; id < nodes_.size() && !Halted(); ++id) {
        if (nodes_[id].state == State::Untracked && Pooled(id))
            HandOut(id, job);
        else if (nodes_[id].state == State::Untracked)
            RewalkUntracked(id);
        else if (nodes_[id].state == State::Watched && HasNamesOutside(nodes_[id]))
            RestatLinked(id);
    }
    if (!job.folders.empty() && !Halted())
        Submit(std::move(job));
    // The workers read with the root's descriptor and the mount table: done
    // before anything here moves them.
    while (readers_ && readers_->Out() > 0)
        Merge(readers_->Take());
    do {
        CheckExcludedLinks();
        ProcessDirty();
        WalkPending(pending_.size());
        LookUpNewLinks();
    } while (!Halted() && (!dirty_.empty() || !pending_.empty()));
    return !Halted();
}

bool FolderTree::Halted() const
{
    return failed_ || (stop_ && stop_->load(std::memory_order_relaxed));
}

bool FolderTree::HoldRoot()
{
    // As the walk opens it: through its path, and searchable. A folder above
    // it may have been renamed or closed to this user without a word to any
    // watch inside.
    const int fd = LinuxFolderReading::OpenSearchableFolder(path_);
    if (fd < 0) {
        FailOn(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_dev != nodes_[RootNode].device ||
        st.st_ino != nodes_[RootNode].inode) {
        ::close(fd);
        return false;
    }
    rootFd_ = fd;
    opener_->setRoot(rootFd_);
    return true;
}

void FolderTree::LetGo()
{
    if (opener_)
        opener_->setRoot(-1);
    if (rootFd_ >= 0)
        ::close(rootFd_);
    rootFd_ = -1;
}

void FolderTree::ProcessDirty()
{
    std::vector<NodeId> batch;
    batch.swap(dirty_);
    // Parents first: a parent's reading may drop a child, or walk it anew.
    std::sort(batch.begin(), batch.end(),
              [this](NodeId a, NodeId b) { return nodes_[a].depth < nodes_[b].depth; });
    for (const NodeId id : batch) {
        if (nodes_[id].state == State::Free || !nodes_[id].dirty)
            continue;
        nodes_[id].dirty = false;
        Refresh(id);
        if (Halted())
            return;
    }
}

void FolderTree::Refresh(NodeId id)
{
    if (nodes_[id].state == State::Untracked) {
        RewalkUntracked(id);
        return;
    }
    if (nodes_[id].state != State::Watched)
        return;
    const int fd = OpenNode(id);
    if (fd < 0) {
        Unreachable(id);
        return;
    }
    // Its own blocks grow with its entries, whatever their names.
    RestatOwn(id, fd);
    const Node& node = nodes_[id];
    if (node.large && !node.whole && node.large->dirtyNames.size() < node.large->files.size() / 4)
        ReadNames(id, fd);
    else if (node.large || node.whole)
        ReadWhole(id, fd);
    nodes_[id].whole = false;
}

// Reads errno, so it has to be called straight after the failed OpenNode, with no system call in
// between.
void FolderTree::Unreachable(NodeId id)
{
    FailOn(errno);
    if (failed_)
        return;
    if (id == RootNode) {
        failed_ = true;
        return;
    }
    // Gone or replaced under its name: its parent reads the name again.
    nodes_[id].stale = true;
    MarkName(nodes_[id].parent, nodes_[id].name);
}

void FolderTree::FailOn(int error)
{
    if (EnteringRule::OutcomeAfter(error) == EnteringRule::Outcome::OutOfDescriptors) {
        failed_ = true;
        starved_ = true;
    }
}

void FolderTree::ReadWhole(NodeId id, int fd)
{
    FolderListing listing;
    const std::string path = reading_->Excluding() ? PathOf(id) : std::string();
    if (!listing.Read(fd, reading_->MarksLastEntry(), statCalls_, FilterFor(path))) {
        failed_ = true;
        return;
    }
    if (listing.unresolved) {
        Untrack(id);
        return;
    }
    ClearFiles(id);
    nodes_[id].leftOut = listing.leftOut;
    if (listing.files.size() >= LargeFolder)
        nodes_[id].large = std::make_unique<LargeRecords>();
    else
        nodes_[id].large.reset();
    for (const FolderListing::File& file : listing.files)
        AddFile(id, file);
    const std::vector<std::string> folders = std::move(listing.folders);
    SyncFolders(id, fd, folders);
}

void FolderTree::ReadNames(NodeId id, int fd)
{
    std::unordered_set<std::string> names;
    names.swap(nodes_[id].large->dirtyNames);
    const std::string path = reading_->Excluding() ? PathOf(id) : std::string();
    const FolderListing::Filter filter = FilterFor(path);
    FolderListing::File file;
    for (const std::string& name : names) {
        FolderListing::Kind kind = FolderListing::Stat(fd, name.c_str(), file, statCalls_);
        if (kind != FolderListing::Kind::Gone &&
            filter.Excludes(name, kind == FolderListing::Kind::Folder)) {
            kind = FolderListing::Kind::Gone;
            changed_ = changed_ || !nodes_[id].leftOut;
            nodes_[id].leftOut = true;
        } else if (file.unresolved) {
            Untrack(id);
            return;
        }
        RemoveRecord(id, name);
        if (kind == FolderListing::Kind::File)
            AddFile(id, file);
        if (kind == FolderListing::Kind::Folder)
            CheckFolder(id, fd, name);
        else if (nodes_[id].children.count(name) > 0)
            DropChild(id, name);
    }
}

void FolderTree::SyncFolders(NodeId id, int fd, const std::vector<std::string>& names)
{
    const std::unordered_set<std::string> present(names.begin(), names.end());
    std::vector<std::string> gone;
    // Names are gathered first because DropChild erases from the map this loop runs over.
    for (const auto& [name, child] : nodes_[id].children) {
        if (present.count(name) == 0)
            gone.push_back(name);
    }
    for (const std::string& name : gone)
        DropChild(id, name);
    for (const std::string& name : names)
        CheckFolder(id, fd, name);
}

void FolderTree::CheckFolder(NodeId id, int fd, const std::string& name)
{
    const auto found = nodes_[id].children.find(name);
    NodeId old = RootNode;
    if (found != nodes_[id].children.end()) {
        old = found->second;
        if (!nodes_[old].stale && SameFolder(fd, old))
            return;
    }
    // The new one is made before the old one goes: a folder that is still
    // the same keeps its watch rather than losing it and getting it back.
    NewNode(id, name);
    if (old != RootNode)
        Drop(old);
}

bool FolderTree::SameFolder(int parentFd, NodeId id)
{
    const Node& child = nodes_[id];
    // Never touched: it is what it was while the mount table lists it.
    if (child.mountPoint) {
        RefreshMounts();
        return reading_->Rule().Boundary().Listed(PathOf(id));
    }
    struct stat st;
    return ::fstatat(parentFd, child.name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) ==
               0 &&
           S_ISDIR(st.st_mode) && st.st_dev == child.device && st.st_ino == child.inode;
}

void FolderTree::Untrack(NodeId id)
{
    // What a reading could not see (the sizes in a folder that can be listed
    // but not searched), no event tells either: the folder is walked in full
    // at every update, with its subtree, as one without a watch is.
    Node& node = nodes_[id];
    if (node.wd >= 0)
        watches_.Remove(node.wd, {this, id});
    node.wd = -1;
    node.state = State::Untracked;
    changed_ = true;
    ClearFiles(id);
    node.large.reset();
    node.whole = false;
    std::vector<std::string> children;
    for (const auto& [name, child] : node.children)
        children.push_back(name);
    // Dropping closes the descriptors the opener kept: the folder is opened
    // again to be walked.
    for (const std::string& name : children)
        DropChild(id, name);
    RewalkUntracked(id);
}

void FolderTree::RewalkUntracked(NodeId id)
{
    const int fd = OpenNode(id);
    if (fd < 0) {
        Unreachable(id);
        return;
    }
    RestatOwn(id, fd);
    const bool enumerated = Enumerated(id);
    ClearFiles(id);
    Summarize(id, fd, PathOf(id), enumerated);
}

bool FolderTree::Pooled(NodeId id) const
{
    return readers_ && id != RootNode && !Enumerated(id);
}

void FolderTree::HandOut(NodeId id, UntrackedReaders::Job& job)
{
    const Node& node = nodes_[id];
    const size_t at = job.paths.size();
    AppendPath(id, job.paths);
    const size_t length = job.paths.size() - at;
    // Too long for one openat: rare enough to be read here.
    if (length >= PATH_MAX) {
        job.paths.resize(at);
        RewalkUntracked(id);
        return;
    }
    job.folders.push_back({id, at, length, node.device, node.inode});
    job.entries += node.files + 1;
    if (job.folders.size() >= JobFolders || job.entries >= JobEntries) {
        Submit(std::move(job));
        job = {};
    }
}

void FolderTree::Submit(UntrackedReaders::Job job)
{
    job.rootFd = rootFd_;
    job.rootLength = reading_->Rule().Boundary().Root().size();
    job.reading = &*reading_;
    // A bounded number out at once, so that what waits to be merged stays
    // small whatever the tree.
    while (readers_->Out() >= size_t(2 * readers_->Threads()))
        Merge(readers_->Take());
    readers_->Submit(std::move(job));
}

void FolderTree::Merge(UntrackedReaders::Job job)
{
    readersUsed_.insert(job.worker);
    statCalls_ += job.statCalls;
    for (UntrackedReaders::Read& read : job.reads) {
        const NodeId id = read.id;
        switch (read.outcome) {
        case UntrackedReaders::Read::Outcome::Stopped:
            break;
        case UntrackedReaders::Read::Outcome::Failed:
            failed_ = true;
            break;
        case UntrackedReaders::Read::Outcome::Unreachable:
            errno = read.error;
            Unreachable(id);
            break;
        case UntrackedReaders::Read::Outcome::Done:
            SetOwn(id, read.own);
            ClearFiles(id);
            Add(id, read.summary);
            ++walks_.pooled;
            break;
        }
    }
}

void FolderTree::Summarize(NodeId id, int fd, const std::string& path, bool enumerated)
{
    TreeReading::Summary summary;
    switch (enumerated ? Enumerate(id, path, summary) : Walked::Alone) {
    case Walked::Done:
        ++walks_.enumerated;
        break;
    case Walked::Elsewhere:
        // As when the folder cannot be opened by its identity any more.
        errno = ENOENT;
        Unreachable(id);
        return;
    case Walked::Failed:
        failed_ = true;
        return;
    case Walked::Alone:
        summary = {};
        if (!reading_->Walk(fd, path, summary, statCalls_)) {
            failed_ = true;
            return;
        }
        ++walks_.alone;
        break;
    }
    Add(id, summary);
}

void FolderTree::Add(NodeId id, TreeReading::Summary& summary)
{
    // An untracked folder is walked again at every update: the folder
    // totals stay as they were while its walk finds what it found before.
    // A folder alone, read in full, is told by its figures, and keeps no
    // set of its own.
    Node& node = nodes_[id];
    const FolderTotals& folders = *summary.folders;
    const bool alone = folders.Count() == 1 && folders.Marks(0) == 0;
    const auto sameLinked = [&] {
        return std::equal(cleared_.linked.begin(), cleared_.linked.end(), summary.linked.begin(),
                          summary.linked.end(), [](const Linked& was, const auto& now) {
                              return was.inode == now.inode && was.space == now.space &&
                                     was.folder == now.folder;
                          });
    };
    const bool same = cleared_.id == id && sameLinked() &&
                      (alone ? !node.below && cleared_.singles == summary.singles &&
                                   cleared_.files == summary.entries
                             : node.below && node.below->SameAs(folders));
    changed_ = changed_ || !same;
    cleared_ = {};
    if (alone) {
        node.below.reset();
    } else {
        summary.folders->Shrink();
        node.below = std::move(summary.folders);
    }
    node.singles = summary.singles;
    nodes_[id].files = summary.entries;
    nodes_[id].unreadableBelow = std::move(summary.unreadable);
    total_ += summary.singles;
    for (const TreeReading::Summary::Linked& linked : summary.linked) {
        nodes_[id].linked.push_back({std::string(), linked.inode, linked.space, linked.folder});
        total_ += links_.AddName(linked.inode, linked.space, 0);
    }
}

FolderTree::Walked FolderTree::Enumerate(NodeId id, const std::string& path,
                                         TreeReading::Summary& summary)
{
    // Too long a path for stat to check: rare enough to be read here.
    if (path.size() >= PATH_MAX)
        return Walked::Alone;
    // The enumerator opens the folder by its path: checked before and after
    // to be the one this node records, or a folder put in its place would
    // be counted for it.
    if (!Names(path, id))
        return Walked::Elsewhere;
    switch (enumerator_->OpenRoot(QByteArray::fromStdString(path))) {
    case FolderEnumerator::RootOpening::Opened:
        break;
    case FolderEnumerator::RootOpening::NotFound:
        return Walked::Elsewhere;
    case FolderEnumerator::RootOpening::NoAccess:
        // Listed but not searched: read in part, as this thread reports it.
        return Walked::Alone;
    case FolderEnumerator::RootOpening::OutOfDescriptors:
        starved_ = true;
        return Walked::Failed;
    case FolderEnumerator::RootOpening::GivenUp:
        return Walked::Failed;
    }
    if (!AddUp(path, summary))
        return Walked::Failed;
    return Names(path, id) ? Walked::Done : Walked::Elsewhere;
}

bool FolderTree::AddUp(const std::string& path, TreeReading::Summary& summary)
{
    FolderEnumerator& walk = *enumerator_;
    const auto below = [&walk, &path](QByteArrayView name) {
        std::string folder = path;
        // TopPath has each name after a '/'.
        const QByteArray top = walk.TopPath();
        if (!top.isEmpty())
            EnteringRule::Descend(folder,
                                  std::string_view(top.constData() + 1, size_t(top.size() - 1)));
        if (!name.isEmpty())
            EnteringRule::Descend(folder, std::string_view(name.data(), size_t(name.size())));
        return folder;
    };
    // The walk gives a file with several names its size at the first name it
    // meets, 0 at the others; the tree counts each name with that size, and
    // each inode once over the whole tree (LinkCounts). A walk is one
    // OpenRoot, so the first name of each inode is met in it.
    std::unordered_map<ino_t, Space> linked;
    FolderTotals& folders = *summary.folders;
    if (folders.Count() == 0)
        folders.Add(FolderTotals::NoFolder, {});
    // Each open folder's own figures, written once it is read.
    struct Level
    {
        FolderTotals::Index folder;
        FolderTotals::Figures own;
        quint8 marks = 0;
    };
    std::vector<Level> levels{{0, {}}};
    bool complete = true;
    FolderEntry entry;
    while (!levels.empty()) {
        Level& top = levels.back();
        if (!complete || !walk.Next(entry)) {
            if (complete && walk.ReadFailed()) {
                summary.unreadable.push_back(below({}));
                top.marks |= FolderTotals::ReadInPart;
            }
            if (complete && walk.LeftOut())
                top.marks |= FolderTotals::LeftOut;
            top.own.ownBytes = top.own.bytes;
            folders.Set(top.folder, top.own, top.marks);
            walk.Close();
            levels.pop_back();
            continue;
        }
        const Space space{entry.size, entry.allocated};
        if (!entry.isDirectory) {
            // The enumerator's fstatat, one a file, counted as this thread's.
            ++statCalls_;
            ++summary.entries;
            ++top.own.entries;
            if (entry.linkedInode != 0) {
                summary.linked.push_back(
                    {entry.linkedInode, linked.try_emplace(entry.linkedInode, space).first->second,
                     top.folder});
            } else {
                summary.singles += space;
                top.own.bytes += space.size;
                top.own.allocated += space.allocated;
            }
            continue;
        }
        if (entry.name == "." || entry.name == "..")
            continue;
        ++summary.entries;
        ++top.own.entries;
        const FolderTotals::Index folder = folders.Add(top.folder, entry.name);
        const FolderEnumerator::ChildOpening child = walk.OpenChild(entry.name);
        const qint64 allocated = walk.FolderAllocated();
        summary.singles.allocated += allocated;
        if (child == FolderEnumerator::ChildOpening::Opened) {
            levels.push_back({folder, {.allocated = allocated}});
            complete = !Halted();
            continue;
        }
        folders.Set(folder, {.allocated = allocated},
                    child == FolderEnumerator::ChildOpening::Unreadable ? FolderTotals::Unreadable
                                                                        : FolderTotals::NotEntered);
        if (child == FolderEnumerator::ChildOpening::Unreadable) {
            summary.unreadable.push_back(below(entry.name));
        } else if (child == FolderEnumerator::ChildOpening::OutOfDescriptors) {
            starved_ = true;
            complete = false;
        }
    }
    return complete;
}

bool FolderTree::Names(const std::string& path, NodeId id) const
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == nodes_[id].device && st.st_ino == nodes_[id].inode;
}

bool FolderTree::Enumerated(NodeId id) const
{
    return !WalksAlone() && nodes_[id].files >= enumeratedFrom_;
}

void FolderTree::ExpectUntracked()
{
    if (WalksAlone())
        return;
    QByteArrayList paths;
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        if (nodes_[id].state == State::Untracked && Enumerated(id))
            paths.append(QByteArray::fromStdString(PathOf(id)));
    }
    enumerator_->Expect(paths);
}

void FolderTree::SetOwn(NodeId id, const struct stat& st)
{
    Node& node = nodes_[id];
    const quint32 blocks =
        quint32(std::min<qint64>(st.st_blocks, std::numeric_limits<quint32>::max()));
    total_.allocated += (qint64(blocks) - qint64(node.ownBlocks)) * 512;
    changed_ = changed_ || blocks != node.ownBlocks;
    node.ownBlocks = blocks;
}

void FolderTree::RestatOwn(NodeId id, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0)
        SetOwn(id, st);
}

bool FolderTree::Excluded(NodeId id, std::string_view name, bool isFolder) const
{
    return reading_->Excluding() &&
           reading_->Rule().Excludes(EnteringRule::ChildPath(PathOf(id), name), isFolder);
}

FolderListing::Filter FolderTree::FilterFor(const std::string& path) const
{
    return reading_->FilterFor(path);
}

void FolderTree::CheckExcludedLinks()
{
    std::set<std::pair<NodeId, std::string>> changed;
    changed.swap(excludedChanged_);
    for (const auto& [id, name] : changed) {
        if (id >= nodes_.size() || nodes_[id].state != State::Watched)
            continue;
        const int fd = OpenNode(id);
        if (fd < 0)
            continue; // its parent hears of it
        struct stat st;
        ++statCalls_;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
            !S_ISDIR(st.st_mode) && st.st_nlink > 1)
            links_.LinkedElsewhere(st.st_ino);
    }
}

void FolderTree::RestatLinked(NodeId id)
{
    const int fd = OpenNode(id);
    if (fd < 0) {
        Unreachable(id);
        return;
    }
    FolderListing::File file;
    for (const Linked& linked : nodes_[id].linked) {
        if (!links_.NamesOutside(linked.inode))
            continue;
        const FolderListing::Kind kind =
            FolderListing::Stat(fd, linked.name.c_str(), file, statCalls_);
        if (file.unresolved) {
            failed_ = true;
            return;
        }
        if (kind != FolderListing::Kind::File || file.inode != linked.inode) {
            MarkName(id, linked.name);
            continue;
        }
        const Space change = links_.Resize(linked.inode, file.space, file.links);
        changed_ = changed_ || change != Space();
        total_ += change;
    }
}

bool FolderTree::HasNamesOutside(const Node& node) const
{
    return std::any_of(node.linked.begin(), node.linked.end(),
                       [this](const Linked& linked) { return links_.NamesOutside(linked.inode); });
}

void FolderTree::LookUpNewLinks()
{
    // A file recorded as a single in one folder and as linked in another would have its bytes in
    // the total twice. The folder that holds the single is therefore marked, and its next reading
    // files the entry as linked.
    for (const auto& [inode, id] : links_.TakeSinglesLinkedSince()) {
        Node& node = nodes_[id];
        if (node.state == State::Untracked) {
            MarkDirty(id);
        } else if (node.state == State::Watched && node.large) {
            for (const auto& [name, record] : node.large->files) {
                if (record.inode == inode && !record.linked)
                    MarkName(id, name);
            }
        } else if (node.state == State::Watched) {
            // The empty name matches no entry; for a folder without records MarkName just sets
            // whole.
            MarkName(id, std::string());
        }
    }
}

// ---- Building ----

FolderTree::NodeId FolderTree::NewNode(NodeId parent, const std::string& name)
{
    NodeId id = NodeId(nodes_.size());
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
        nodes_[id] = Node();
    } else {
        nodes_.emplace_back();
    }
    changed_ = true;
    Node& node = nodes_[id];
    node.parent = parent;
    node.name = name;
    node.depth = nodes_[parent].depth + 1;
    nodes_[parent].children[name] = id;
    pending_.push_back(id);
    return id;
}

void FolderTree::WalkPending(size_t folders)
{
    for (; folders > 0 && !pending_.empty() && !Halted(); --folders) {
        const NodeId id = pending_.back();
        pending_.pop_back();
        if (nodes_[id].state == State::Pending)
            Visit(id);
    }
}

void FolderTree::Visit(NodeId id)
{
    const NodeId parent = nodes_[id].parent;
    const int parentFd = OpenNode(parent);
    if (parentFd < 0) {
        // The parent moved or went since it was read; its events will say.
        FailOn(errno);
        nodes_[id].state = State::Closed;
        return;
    }
    RefreshMounts();
    if (failed_)
        return;
    const std::string path = PathOf(id);
    EnteringRule::Outcome outcome;
    const int fd = reading_->Rule().Enter(parentFd, nodes_[id].name.c_str(), path, outcome);
    if (outcome == EnteringRule::Outcome::OutOfDescriptors) {
        FailOn(errno);
        return;
    }
    if (outcome == EnteringRule::Outcome::Excluded) {
        const std::string name = nodes_[id].name;
        DropChild(parent, name);
        return;
    }
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        outcome = EnteringRule::Outcome::Unreadable;
    } else if (fd >= 0) {
        nodes_[id].device = st.st_dev;
        nodes_[id].inode = st.st_ino;
        SetOwn(id, st);
        ClaimAndRead(id, fd, path);
        ::close(fd);
        return;
    }
    CloseNode(id, parentFd, outcome == EnteringRule::Outcome::Unreadable);
}

void FolderTree::CloseNode(NodeId id, int parentFd, bool unreadable)
{
    changed_ = true;
    Node& node = nodes_[id];
    node.state = State::Closed;
    node.unreadable = unreadable;
    node.mountPoint = reading_->Rule().Boundary().Listed(PathOf(id));
    // Known by identity all the same, so that a later reading of the parent
    // tells this folder from another put under its name.
    struct stat st;
    if (!node.mountPoint &&
        ::fstatat(parentFd, node.name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
        S_ISDIR(st.st_mode)) {
        node.device = st.st_dev;
        node.inode = st.st_ino;
        // du counts the blocks of a folder it cannot read, on its volume.
        if (unreadable && st.st_dev == nodes_[RootNode].device)
            SetOwn(id, st);
    }
}

void FolderTree::ClaimAndRead(NodeId id, int fd, const std::string& path)
{
    // The watch comes before the reading: whatever changes after the
    // reading starts is reported.
    int wd = watches_.Add(fd, {this, id});
    if (wd < 0 && choosing_ && watches_.Spent() && MakeRoomFor(id, fd))
        wd = watches_.Add(fd, {this, id});
    if (wd < 0) {
        nodes_[id].state = State::Untracked;
        Summarize(id, fd, path);
        return;
    }
    nodes_[id].state = State::Watched;
    nodes_[id].wd = wd;
    ReadWhole(id, fd);
    if (choosing_ && nodes_[id].state == State::Watched && nodes_[id].children.empty())
        smallWatched_.emplace(EntriesOf(id), id);
}

bool FolderTree::MakeRoomFor(NodeId id, int fd)
{
    const std::optional<size_t> names = FolderListing::CountNames(fd, reading_->MarksLastEntry());
    if (!names)
        return false;
    while (!smallWatched_.empty()) {
        const auto [entries, smallest] = smallWatched_.top();
        if (entries >= *names)
            return false;
        smallWatched_.pop();
        const Node& node = nodes_[smallest];
        // Since it was queued it may have gained subfolders, lost its watch,
        // or changed; a watch another tree shares frees nothing.
        if (smallest == id || node.state != State::Watched || !node.children.empty() ||
            node.wd < 0 || watches_.Owners(node.wd).size() != 1)
            continue;
        if (EntriesOf(smallest) != entries) {
            smallWatched_.emplace(EntriesOf(smallest), smallest);
            continue;
        }
        Untrack(smallest);
        return !watches_.Spent();
    }
    return false;
}

quint64 FolderTree::EntriesOf(NodeId id) const
{
    return nodes_[id].files + nodes_[id].children.size();
}

FolderTree::UntrackedWork FolderTree::Untracked() const
{
    UntrackedWork work;
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        if (nodes_[id].state != State::Untracked)
            continue;
        if (Enumerated(id)) {
            work.enumeratedEntries += nodes_[id].files;
        } else if (Pooled(id)) {
            work.pooledEntries += nodes_[id].files;
            ++work.pooledFolders;
        } else {
            work.aloneEntries += nodes_[id].files;
            ++work.aloneFolders;
        }
    }
    return work;
}

// ---- Mounts ----

void FolderTree::RefreshMounts()
{
    // Once a round: a folder renamed or moved in carries its mount points
    // to paths that the table read before does not know.
    if (mountsRefreshed_)
        return;
    mountsRefreshed_ = true;
    VolumeBoundary& boundary = reading_->Rule().Boundary();
    const std::unordered_set<std::string> before = boundary.MountPoints();
    boundary.Refresh();
    const std::unordered_set<std::string>& now = boundary.MountPoints();
    for (const std::string& path : now) {
        const std::optional<NodeId> id = before.count(path) > 0 ? std::nullopt : NodeAt(path);
        // Mounted over a folder this tree follows, before the mount table
        // told the tracker: its parent reads the name again, and finds the
        // mount point a walk passes over.
        if (id && (nodes_[*id].state == State::Watched || nodes_[*id].state == State::Untracked))
            Reread(*id);
    }
    for (const std::string& path : before) {
        const std::optional<NodeId> id = now.count(path) > 0 ? std::nullopt : NodeAt(path);
        // Unmounted, or moved away: what is under that name now is read.
        if (id && nodes_[*id].mountPoint)
            Reread(*id);
    }
}

void FolderTree::Reread(NodeId id)
{
    nodes_[id].stale = true;
    MarkName(nodes_[id].parent, nodes_[id].name);
}

std::optional<FolderTree::NodeId> FolderTree::NodeAt(const std::string& path) const
{
    const std::string& root = reading_->Rule().Boundary().Root();
    const size_t start = root == "/" ? 1 : root.size() + 1;
    if (path.size() <= start || path.compare(0, root.size(), root) != 0)
        return std::nullopt;
    NodeId at = RootNode;
    for (size_t from = start; from <= path.size();) {
        const size_t end = std::min(path.find('/', from), path.size());
        const auto child = nodes_[at].children.find(path.substr(from, end - from));
        if (child == nodes_[at].children.end())
            return std::nullopt;
        at = child->second;
        from = end + 1;
    }
    return at;
}

// ---- Accounting ----

void FolderTree::AddFile(NodeId id, const FolderListing::File& file)
{
    changed_ = true;
    Node& node = nodes_[id];
    if (node.large)
        node.large->files[file.name] = {file.inode, file.space, file.linked};
    if (file.linked) {
        ++node.files;
        node.linked.push_back({file.name, file.inode, file.space});
        total_ += links_.AddName(file.inode, file.space, file.links);
        return;
    }
    node.singles += file.space;
    total_ += file.space;
    ++node.files;
    if (file.inode != 0)
        links_.SeenSingle(file.inode, id);
}

void FolderTree::RemoveRecord(NodeId id, const std::string& name)
{
    Node& node = nodes_[id];
    const auto found = node.large->files.find(name);
    if (found == node.large->files.end())
        return;
    const FileRecord record = found->second;
    node.large->files.erase(found);
    changed_ = true;
    --node.files;
    if (!record.linked) {
        node.singles -= record.space;
        total_ -= record.space;
        return;
    }
    const auto linked = std::find_if(node.linked.begin(), node.linked.end(),
                                     [&](const Linked& l) { return l.name == name; });
    if (linked != node.linked.end()) {
        total_ += links_.RemoveName(linked->inode);
        node.linked.erase(linked);
    }
}

void FolderTree::ClearFiles(NodeId id)
{
    Node& node = nodes_[id];
    // An untracked folder's walk tells whether its subtree changed (Add).
    if (node.state != State::Untracked)
        changed_ = true;
    else
        cleared_ = {id, node.singles, node.files, {}};
    total_ -= node.singles;
    node.singles = {};
    node.files = 0;
    node.unreadableBelow.clear();
    for (const Linked& linked : node.linked)
        total_ += links_.RemoveName(linked.inode);
    if (node.state == State::Untracked)
        cleared_.linked = std::move(node.linked);
    node.linked.clear();
    if (node.large)
        node.large->files.clear();
}

void FolderTree::DropChild(NodeId parent, const std::string& name)
{
    const auto found = nodes_[parent].children.find(name);
    if (found == nodes_[parent].children.end())
        return;
    const NodeId child = found->second;
    nodes_[parent].children.erase(found);
    Drop(child);
}

void FolderTree::Drop(NodeId top)
{
    changed_ = true;
    std::vector<NodeId> stack{top};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        Node& node = nodes_[id];
        for (const auto& [name, child] : node.children)
            stack.push_back(child);
        ClearFiles(id);
        total_.allocated -= qint64(node.ownBlocks) * 512;
        if (node.wd >= 0)
            watches_.Remove(node.wd, {this, id});
        node = Node();
        node.state = State::Free;
        freeIds_.push_back(id);
    }
    // Kept descriptors are known by id, and these ids are free now. A chain
    // holds a dropped folder only through `top`; the descriptors above it,
    // the parent's that is still being read among them, stay open.
    opener_->ForgetFrom(top);
}

// ---- Paths ----

int FolderTree::OpenNode(NodeId id)
{
    // Collected from the folder upwards and then reversed, since the opener wants the root first.
    // The steps point to names inside nodes_, so no node may be added before Open returns. For the
    // root itself the result is rootFd_.
    std::vector<FolderOpener::Step> chain;
    for (NodeId at = id;; at = nodes_[at].parent) {
        const Node& node = nodes_[at];
        chain.push_back({at, &node.name, node.device, node.inode});
        if (at == RootNode)
            break;
    }
    std::reverse(chain.begin(), chain.end());
    return opener_->Open(chain);
}

void FolderTree::AppendPath(NodeId id, std::string& out) const
{
    if (id == RootNode) {
        out += reading_->Rule().Boundary().Root();
        return;
    }
    const size_t start = out.size();
    AppendPath(nodes_[id].parent, out);
    // As EnteringRule::Descend, on the end of a longer string.
    if (out.size() - start != 1 || out.back() != '/')
        out += '/';
    out += nodes_[id].name;
}

std::string FolderTree::PathOf(NodeId id) const
{
    std::string path;
    AppendPath(id, path);
    return path;
}

QByteArray FolderTree::Reported(const std::string& path) const
{
    QByteArray reported = path_;
    while (reported.size() > 1 && reported.endsWith('/'))
        reported.chop(1);
    const std::string& root = reading_->Rule().Boundary().Root();
    // Below the root "/" the names follow it without another '/'.
    const size_t below = root == "/" ? 0 : root.size();
    if (reported == "/" && below == 0)
        reported.clear();
    reported += QByteArrayView(path).sliced(qsizetype(std::min(below, path.size())));
    return reported.isEmpty() ? QByteArray("/") : reported;
}

TreeFindings FolderTree::Findings() const
{
    TreeFindings findings;
    findings.allocated = total_.allocated;
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (node.state == State::Free)
            continue;
        findings.entries += node.files + node.children.size();
        if (node.state == State::Closed && node.unreadable)
            findings.AddUnreadable(Reported(PathOf(id)));
        for (const std::string& path : node.unreadableBelow)
            findings.AddUnreadable(Reported(path));
    }
    return findings;
}

// ---- Folder totals ----

std::shared_ptr<const FolderTotals> FolderTree::FolderTotalsNow()
{
    if (changed_ || !folderTotals_) {
        folderTotals_ = DeriveFolderTotals();
        changed_ = false;
    }
    return folderTotals_;
}

std::shared_ptr<const FolderTotals> FolderTree::DeriveFolderTotals()
{
    // Made to measure, so that the set needs no shrinking.
    size_t folders = 0;
    size_t nameBytes = 0;
    for (const Node& node : nodes_) {
        if (node.state == State::Free)
            continue;
        ++folders;
        nameBytes += node.name.size();
        if (node.below) {
            folders += node.below->Count() - 1;
            nameBytes += node.below->NameBytes();
        }
    }
    auto totals = std::make_shared<FolderTotals>();
    totals->Reserve(folders, nameBytes);
    if (++derivations_ == 0)
        ++derivations_;
    struct Step
    {
        NodeId id;
        FolderTotals::Index parent;
    };
    std::vector<Step> stack{{RootNode, FolderTotals::NoFolder}};
    std::vector<NodeId> children;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const Node& node = nodes_[step.id];
        const FolderTotals::Index at = totals->Add(
            step.parent, step.id == RootNode ? QByteArrayView() : QByteArrayView(node.name));
        if (node.state == State::Untracked) {
            Splice(node, *totals, at);
            continue;
        }
        FolderTotals::Figures own{.allocated = qint64(node.ownBlocks) * 512};
        quint8 marks = 0;
        if (node.state == State::Closed) {
            marks = node.unreadable ? FolderTotals::Unreadable : FolderTotals::NotEntered;
        } else {
            own.bytes = node.singles.size;
            own.allocated += node.singles.allocated;
            own.entries = node.files + node.children.size();
            for (const Linked& linked : node.linked)
                CountLinked(linked, own);
            marks = node.leftOut ? FolderTotals::LeftOut : 0;
        }
        own.ownBytes = own.bytes;
        totals->Set(at, own, marks);
        // Taken off the stack in the order of their names.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({it->second, at});
    }
    totals->AddUpOwnFigures();
    return totals;
}

void FolderTree::SpliceBelow(const FolderTotals& below, FolderTotals& totals,
                             FolderTotals::Index at, qint64 ownBlocks)
{
    // In walk order, so each one's parent is already in `totals`, `at`
    // places further on.
    for (FolderTotals::Index i = 1; i < below.Count(); ++i)
        totals.Add(at + below.Parent(i), below.Name(i));
    for (FolderTotals::Index i = 0; i < below.Count(); ++i) {
        const FolderTotals::Figures figures{.bytes = below.Bytes(i),
                                            .allocated =
                                                below.Allocated(i) + (i == 0 ? ownBlocks : 0),
                                            .entries = below.Entries(i),
                                            .ownBytes = below.OwnBytes(i)};
        totals.Set(at + i, figures, below.Marks(i));
    }
}

void FolderTree::CountLinked(const Linked& linked, FolderTotals::Figures& figures)
{
    const Space space = links_.CountOnce(linked.inode, derivations_);
    figures.bytes += space.size;
    figures.ownBytes += space.size;
    figures.allocated += space.allocated;
}

void FolderTree::Splice(const Node& node, FolderTotals& totals, FolderTotals::Index at)
{
    const qint64 ownBlocks = qint64(node.ownBlocks) * 512;
    if (node.below) {
        SpliceBelow(*node.below, totals, at, ownBlocks);
    } else {
        totals.Set(at,
                   {.bytes = node.singles.size,
                    .allocated = ownBlocks + node.singles.allocated,
                    .entries = node.files,
                    .ownBytes = node.singles.size},
                   0);
    }
    for (const Linked& linked : node.linked) {
        const FolderTotals::Index folder = at + linked.folder;
        FolderTotals::Figures figures{.bytes = totals.Bytes(folder),
                                      .allocated = totals.Allocated(folder),
                                      .entries = totals.Entries(folder),
                                      .ownBytes = totals.OwnBytes(folder)};
        CountLinked(linked, figures);
        totals.Set(folder, figures, totals.Marks(folder));
    }
}
