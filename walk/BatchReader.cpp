// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/BatchReader.h"

#include "walk/LinuxFolderReading.h"
#include "walk/ParallelFolderEnumeratorShared.h"
#include "walk/SharedLookups.h"

#include <algorithm>
#include <atomic>
#include <linux/openat2.h>
#include <QScopeGuard>
#include <sys/syscall.h>
#include <unistd.h>

namespace ReadAhead {

namespace {

using LinuxFolderReading::DirectoryFlags;

// Reads folders depth first into one batch of listings and entries, until a budget of entries is
// spent or an idle worker wants work. Read starts a job at its own folder or goes on among
// subfolders an earlier batch left; ReadFolder then opens and lists a folder, and ReadSubfolders
// calls it again for each one below. Subfolders that no longer fit are marked ReadApart and handed
// on as a job through Continue. The current position (place_, relative_, path_) is shared state,
// so each Descend must be matched by an Ascend before the caller goes on.
bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Opens folder `relative` below `folder`, never through a link and never
// onto another volume; older kernels without openat2 get the nearest thing.
int OpenBelow(int folder, const char* relative)
{
    static std::atomic<bool> haveOpenat2 = true;
    if (haveOpenat2) {
        open_how how{};
        how.flags = DirectoryFlags | O_NOFOLLOW;
        // These hold for every part of `relative`, where O_NOFOLLOW guards only its last name.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, folder, relative, &how, sizeof how);
        // Any other error is an answer, such as a link or mount point met on the way; trying
        // openat after it would get round that refusal.
        if (fd >= 0 || errno != ENOSYS)
            return int(fd);
        haveOpenat2 = false;
    }
    // The volume is not checked here: OpenFromAnchor passes the descriptor to Admit for that.
    return ::openat(folder, relative, DirectoryFlags | O_NOFOLLOW);
}

} // namespace

// A continuing job does not list its folder again: it takes the names from the listing in `source`
// and reads those entries marked ReadApart between `next` and `end`.
void BatchReader::Read(const Place& place, const Job& job)
{
    anchor_ = job.anchor;
    relative_ = job.relative;
    path_ = job.path;
    if (!job.Continues()) {
        place_ = place;
        // A parent of -1 makes ReadFolder open the folder from the anchor, so the name is not
        // looked at.
        tops_.emplace_back(place, ReadFolder(-1, nullptr, 0));
        return;
    }
    // Continue ends a job's place with the entry it goes on from. That index is dropped, since
    // Descend adds each subfolder's own: a job at {4, 7} works from {4}, and reading entry 7 makes
    // it {4, 7} again.
    place_.assign(place.begin(), place.end() - 1);
    EnteringRule::Outcome parentOutcome{};
    const int fd = OpenFromAnchor(parentOutcome);
    const auto closeFolder = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // Gone, or another folder in its place since it was read: its
    // subfolders are not read. Closed to this user since: they cannot be.
    struct stat st;
    const bool opened = fd >= 0 && ::fstat(fd, &st) == 0;
    if (opened && st.st_ino != job.inode)
        return;
    // Nothing counts as missing here. After any other failure the loop below still runs and
    // records each remaining subfolder with its outcome.
    if (fd < 0 && parentOutcome == EnteringRule::Outcome::NotEntered)
        return;
    // If the folder opened but fstat failed, the outcome says Entered, which would be wrong for
    // subfolders that are not read.
    const EnteringRule::Outcome unopened =
        fd < 0 ? parentOutcome : EnteringRule::Outcome::Unreadable;
    const Batch& source = *job.source;
    const FolderListing listing = source.folders[job.folder];
    const size_t entriesBefore = batch_.entries.size();
    quint32 subfoldersRead = 0;
    const auto toRead = [&](quint32 i) {
        const Entry& entry = source.entries[listing.first + i];
        return (entry.flags & IsDirectory) && entry.value == ReadApart;
    };
    size_t left = 0;
    for (quint32 i = job.next; i < std::min(job.end, listing.count); ++i)
        left += toRead(i);
    for (quint32 i = job.next; i < std::min(job.end, listing.count); ++i) {
        const Entry& entry = source.entries[listing.first + i];
        if (!toRead(i))
            continue;
        if (Full(left--)) {
            // The new job keeps the same source, folder and end; only `next` moves. learned_ stays
            // 0, as an average is reported only once the whole range is done.
            Continue(job.source, job.folder, i, job.end, job.inode,
                     SubtreeEntries(entriesBefore, subfoldersRead, job.subtreeEntries));
            return;
        }
        const char* name = source.Name(entry);
        Descend(name, i);
        // The place is copied after ReadFolder has returned, which works because every Descend
        // within it has been undone by then.
        tops_.emplace_back(place_, opened ? ReadFolder(fd, name, 1) : AddUnreadable(unopened));
        ++subfoldersRead;
        Ascend();
    }
    learned_ = SubtreeEntries(entriesBefore, subfoldersRead, 0);
}

// The listing is added before anything is read, so a folder that fails to open still has one,
// carrying its outcome. A folder comes before its subfolders in the batch. Its descriptor stays
// open until its subtree is read, as the subfolders are opened relative to it.
quint32 BatchReader::ReadFolder(int parent, const char* name, size_t depth)
{
    if (reading_.beforeRead)
        reading_.beforeRead(path_);
    EnteringRule::Outcome outcome{};
    qint64 allocated = 0;
    const int fd = parent >= 0 ? reading_.rule->Enter(parent, name, path_, outcome, &allocated)
                               : OpenFromAnchor(outcome, &allocated);
    const auto closeFolder = qScopeGuard([fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // Kept as an index, not a reference: `folders` grows while the subtree is read.
    const auto index = quint32(batch_.folders.size());
    batch_.folders.push_back(
        {.first = quint32(batch_.entries.size()), .outcome = outcome, .allocated = allocated});
    if (List(fd, index))
        ReadSubfolders(fd, index, depth);
    return index;
}

quint32 BatchReader::AddUnreadable(EnteringRule::Outcome outcome)
{
    const auto index = quint32(batch_.folders.size());
    batch_.folders.push_back({.first = quint32(batch_.entries.size()), .outcome = outcome});
    return index;
}

bool BatchReader::List(int fd, quint32 index)
{
    if (fd < 0)
        return false;
    struct stat st;
    auto& entries = batch_.entries;
    auto& names = batch_.names;
    const size_t first = entries.size();
    const auto take = [&](const char* name, size_t length, unsigned char type) {
        // An offset rather than a pointer, because `names` may move as it grows.
        entries.push_back({.nameOffset = quint32(names.size()),
                           .nameLength = quint16(length),
                           .flags = quint8(type == DT_DIR       ? IsDirectory
                                           : type == DT_UNKNOWN ? Untyped
                                                                : 0),
                           .value = 0,
                           .allocated = 0});
        // The closing zero is copied too, so that a stored name can be handed to system calls as
        // it stands.
        names.insert(names.end(), name, name + length + 1);
    };
    bool ended = false;
    bool failed = false;
    bool more = LinuxFolderReading::ReadChunk(fd, buffer_, reading_.marks, ended, take, &failed);
    // A folder larger than one read: room for all of it at once, from its
    // size on disk, rather than growing by copying a million entries.
    if (more && !ended && ::fstat(fd, &st) == 0) {
        // A folder of 1,200,000 bytes gets room for 100,000 more entries and 1,000,000 bytes of
        // names. Too low a guess only means the vectors grow as usual; the cap of 16,777,216
        // entries bounds a guess far too high.
        const size_t estimate = std::min<size_t>(size_t(st.st_size) / 12, 1 << 24);
        entries.reserve(entries.size() + estimate);
        names.reserve(names.size() + estimate * 10);
    }
    while (more && !ended)
        more = LinuxFolderReading::ReadChunk(fd, buffer_, reading_.marks, ended, take, &failed);
    // What the listing calls a file is left out before it is looked up; what
    // it gives no type, once the lookup has told.
    const bool excluding = !reading_.rule->Exclusions().Empty();
    if (excluding)
        MarkExcluded(first, false);
    if (entries.size() - first >= SharedLookups::SharedFrom)
        lookups_.Resolve(fd, batch_, first, entries.size());
    else
        ResolveEntries(fd, batch_, first, entries.size(), batch_.linkedInodes);
    if (excluding)
        MarkExcluded(first, true);
    FolderListing& listing = batch_.folders[index];
    listing.count = quint32(entries.size() - first);
    listing.readable = true;
    listing.failed = failed;
    // A folder is listed whole even when it exceeds the budget, so the subtraction stops at 0:
    // with 100 left and 250 entries it would otherwise wrap to a huge number.
    budget_ -= std::min(budget_, size_t(listing.count));
    return true;
}

// Gives each folder entry its value: the index of its listing when read here, ReadApart when left
// to a later job, else NotEntered. Once one subfolder is left over, all later ones are too, so a
// single job covers them.
void BatchReader::ReadSubfolders(int fd, quint32 index, size_t depth)
{
    // Subfolders read by a later job are opened from an anchor; a path
    // grown long gets a nearer one.
    std::shared_ptr<Anchor> outerAnchor;
    std::string outerRelative;
    if (relative_.size() > AnchorAfter) {
        // The anchor needs a descriptor of its own, as ReadFolder closes `fd` while later jobs may
        // still hold the anchor. If dup fails, the long path simply stays in use.
        const int anchor = ::dup(fd);
        if (anchor >= 0) {
            outerAnchor = std::exchange(anchor_, std::make_shared<Anchor>(anchor));
            outerRelative = std::exchange(relative_, std::string());
        }
    }
    const FolderListing listing = batch_.folders[index];
    const size_t entriesBefore = batch_.entries.size();
    quint32 subfoldersRead = 0;
    bool leftOver = false;
    const auto toEnter = [&](const Entry& entry) {
        return (entry.flags & IsDirectory) && !(entry.flags & Excluded) &&
               !IsDotOrDotDot(batch_.Name(entry));
    };
    size_t left =
        size_t(std::count_if(batch_.entries.begin() + listing.first,
                             batch_.entries.begin() + listing.first + listing.count, toEnter));
    for (quint32 i = 0; i < listing.count; ++i) {
        // The batch grows while subfolders are read: nothing in it is held
        // by reference across a reading.
        const Entry& entry = batch_.entries[listing.first + i];
        if (!(entry.flags & IsDirectory))
            continue;
        // Copied, since reading the subfolder may move the batch's names.
        const std::string name(batch_.Name(entry), entry.nameLength);
        qint64 value = NotEntered;
        if (toEnter(entry)) {
            // Full comes last because it may claim an idle worker; it must not be asked when the
            // answer is already settled.
            if (leftOver || depth >= MaxBatchDepth || Full(left--)) {
                struct stat st;
                if (!leftOver && ::fstat(fd, &st) == 0)
                    Continue(owner_, index, i, listing.count, st.st_ino,
                             SubtreeEntries(entriesBefore, subfoldersRead, 0));
                leftOver = true;
                value = ReadApart;
            } else {
                Descend(name.c_str(), i);
                value = ReadFolder(fd, name.c_str(), depth + 1);
                ++subfoldersRead;
                Ascend();
            }
        }
        batch_.entries[listing.first + i].value = value;
    }
    // This must happen before the caller's Ascend, which cuts relative_ to a length taken from the
    // outer string; applied to the emptied one, it would pad it with zero bytes.
    if (outerAnchor) {
        anchor_ = std::move(outerAnchor);
        relative_ = std::move(outerRelative);
    }
}

bool BatchReader::Full(size_t subfoldersLeft)
{
    if (budget_ == 0)
        return true;
    // Only a folder's last subfolder left: another worker could only go on
    // where this one is, as down a deep chain of folders.
    const size_t read = BatchEntries - budget_;
    if (subfoldersLeft < 2 || !reading_.shared || read < yieldFrom_ ||
        reading_.shared->hungry.load(std::memory_order_relaxed) == 0)
        return false;
    // Moved on before the claim, so that a failed claim also waits for another YieldAfter entries
    // before asking again.
    yieldFrom_ = read + YieldAfter;
    if (!reading_.shared->ClaimHungry())
        return false;
    // With the budget at 0, every folder further up the recursion stops at its next subfolder as
    // well, each leaving a job for its rest.
    budget_ = 0;
    return true;
}

int BatchReader::OpenFromAnchor(EnteringRule::Outcome& outcome, qint64* allocated) const
{
    // An empty path means the anchor's own folder, hence ".".
    const int fd = OpenBelow(anchor_->fd, relative_.empty() ? "." : relative_.c_str());
    if (fd >= 0)
        return reading_.rule->Admit(fd, outcome, allocated);
    outcome = EnteringRule::OutcomeAfter(errno);
    if (allocated)
        *allocated = 0;
    return -1;
}

// path_ must be the folder's full path here, so a watch with patterns needs keepPaths. The untyped
// pass has to follow the lookup, because IsDirectory is not known for those entries before it.
void BatchReader::MarkExcluded(size_t first, bool untyped)
{
    for (size_t i = first; i < batch_.entries.size(); ++i) {
        Entry& entry = batch_.entries[i];
        if (bool(entry.flags & Untyped) != untyped)
            continue;
        const std::string_view name(batch_.Name(entry), entry.nameLength);
        if (name == "." || name == "..")
            continue;
        entryPath_ = path_;
        EnteringRule::Descend(entryPath_, name);
        if (reading_.rule->Excludes(entryPath_, entry.flags & IsDirectory))
            entry.flags |= Excluded;
    }
}

quint32 BatchReader::SubtreeEntries(size_t entriesBefore, quint32 subfoldersRead,
                                    quint32 known) const
{
    if (subfoldersRead == 0)
        return known;
    // From 1,000 entries to 4,000 over 10 subfolders gives 300 each. The least is 1, because 0
    // stands for not known.
    return quint32(std::max<size_t>(1, (batch_.entries.size() - entriesBefore) / subfoldersRead));
}

// relative_ and path_ are those of the folder whose subfolders remain, while the place names the
// first of them: folder {2, 5} going on at entry 9 gives {2, 5, 9}.
void BatchReader::Continue(std::shared_ptr<const Batch> source, quint32 folder, quint32 next,
                           quint32 end, ino_t inode, quint32 subtreeEntries)
{
    Place place = place_;
    place.push_back(next);
    rest_.emplace_back(std::move(place), Job{.anchor = anchor_,
                                             .relative = relative_,
                                             .path = path_,
                                             .source = std::move(source),
                                             .folder = folder,
                                             .next = next,
                                             .end = end,
                                             .inode = inode,
                                             .subtreeEntries = subtreeEntries});
}

void BatchReader::Descend(const char* name, quint32 i)
{
    // The lengths before the step let Ascend cut the strings back without searching for a '/',
    // which a path at the root would make awkward.
    lengths_.emplace_back(relative_.size(), path_.size());
    if (!relative_.empty())
        relative_ += '/';
    relative_ += name;
    // Without keepPaths path_ keeps its length, and the resize in Ascend changes nothing.
    if (reading_.keepPaths)
        EnteringRule::Descend(path_, name);
    place_.push_back(i);
}

void BatchReader::Ascend()
{
    place_.pop_back();
    relative_.resize(lengths_.back().first);
    path_.resize(lengths_.back().second);
    lengths_.pop_back();
}

} // namespace ReadAhead
