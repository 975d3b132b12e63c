// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder walk, and which file holds what:
//
//   FolderEnumerator.h      this interface; CreateFolderEnumerator picks one
//                           of the two enumerations below
//   LinuxFolderEnumerator   the walk on one thread, reading each folder as
//                           it is opened
//   LinuxFolderReading.h    the system calls both share: opening the watched
//                           folder, getdents64 reads, fstatat sizes and
//                           blocks on disk
//   EnteringRule            whether a walk enters a folder or counts an
//                           entry at all, and how it joins their paths: the
//                           one rule every walk and the change tracker follow
//     VolumeBoundary        its volume part: only on the watched folder's
//                           volume
//     ExclusionRules        its pattern part: what a watch leaves out, as
//                           .gitignore has it
//   (platform/MountTable    the mount points inside the tree, which a walk
//                           passes over without touching them)
//   ParallelFolderEnumerator  the walk with worker threads reading ahead:
//     ParallelFolderEnumerator.cpp  the walk side, on the caller's thread
//     ReadAhead.h           the types and limits both sides use: batches,
//                           jobs, anchors
//     ParallelFolderEnumeratorShared  the queue, the folders read and the
//                           lock that the two sides share
//     ReadAheadWorker       a worker thread's loop
//     BatchReader           reads one job into a batch
//     SharedLookups         the sizes in a large folder, looked up by every
//                           free worker
//   FolderTotals            the totals of every folder of a tree, as a walk
//     FolderTotalsGatherer  adds them up while it goes
//
// A walk, as counting/FolderScan runs it on the window thread for each
// folder the Scheduler counts: OpenRoot on the watched folder, with the
// watch's exclusions, then Next for each entry of the folder on top (what
// the exclusions leave out never comes); OpenChild on a subfolder puts it on
// top, and once Next has no more, Close puts the folder under it back on
// top. FolderScan adds up the sizes and the space on disk (each entry's, and
// each folder's own after its opening, FolderAllocated), tests the stop
// flags between entries, and sets the wait handler, which serves the window
// while an opening waits for a worker and gives the wait up on a stop.
// ui/Unit1 makes the enumerator with CreateFolderEnumerator.

#include "walk/EnteringRule.h"
#include "walk/ExclusionRules.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <sys/types.h>

// One entry of a folder as the enumeration reports it.
struct FolderEntry
{
    // Valid until the next call on the enumerator.
    QByteArrayView name;
    bool isDirectory = false;
    // Apparent size in bytes; 0 for folders, and for a file whose bytes this
    // count has already met under another name (a hard link).
    qint64 size = 0;
    // Space on disk in bytes (st_blocks x 512, from the same fstatat as the
    // size), 0 whenever size is 0 for a hard link met before. Always 0 for a
    // folder, "." and ".." too: a folder's own blocks come with its opening
    // (FolderEnumerator::FolderAllocated), from the fstat of its descriptor.
    qint64 allocated = 0;
    // A file with more than one name: its inode, whether this walk met it
    // before or not (its size is 0 then); 0 for any other entry. Each
    // OpenRoot starts a walk of its own, so a caller that adds several walks
    // up tells the names of one file apart across them by this.
    ino_t linkedInode = 0;
};

// A watched folder as a walk is given it: its path, as OpenRoot takes it,
// and what its watch leaves out.
struct WatchedRoot
{
    QByteArray path;
    ExclusionRules exclusions;
};

// Reads a folder tree depth first, one open folder on top of another: the
// walk opens the watched folder, reads its entries, opens a subfolder on top
// (whose entries are read next), closes it, and goes on with the folder
// under it. One object serves one walk at a time.
//
// A tree is read as it lies on its volume: symbolic links are reported, not
// followed; a folder that is the mount point of another volume cannot be
// opened; a file with several hard links in the tree has its size and its
// blocks reported once per walk. Failures are results, never exceptions: a folder that
// cannot be opened says so, a failed read ends that folder's entries and
// says so too. A folder that is not entered because the tree ends there (a
// mount point) or is no longer there is not a failure; one that could not be
// read is, since its contents are missing from the count.
class FolderEnumerator
{
public:
    virtual ~FolderEnumerator() = default;

    // How the opening of the watched folder ended.
    enum class RootOpening
    {
        Opened,
        // Gone, or no longer a folder.
        NotFound,
        // There, but it cannot be read, or nothing in it can be reached.
        NoAccess,
        // Not opened for want of descriptors (the process's or the system's)
        // or of kernel memory: nothing is known of the folder, and another
        // try later may well open it.
        OutOfDescriptors,
        // The wait for it was given up: the walk is asked to stop.
        GivenUp,
    };

    // Starts a walk of the tree at `path`, opening it as the first folder.
    // Anything but Opened leaves nothing to close. The watched folder must
    // be readable and searchable: one whose entries could be listed but not
    // reached would add up to nothing, a failure that looks like an empty
    // folder. What `exclusions` leave out (matched below `path`) is never
    // reported by Next, and an excluded folder is never opened.
    virtual RootOpening OpenRoot(const QByteArray& path, const ExclusionRules& exclusions) = 0;
    // The same with nothing left out.
    RootOpening OpenRoot(const QByteArray& path) { return OpenRoot(path, ExclusionRules()); }

    // How the opening of a subfolder ended.
    enum class ChildOpening
    {
        Opened,
        // Another volume's mount point (the tree ends there), or gone or no
        // longer a folder since it was listed: nothing is missing.
        NotEntered,
        // There, but it could not be opened (no access): its contents are
        // missing from the count.
        Unreadable,
        // Not opened for want of descriptors or memory, as for the watched
        // folder: its contents are missing, and the count is not finished.
        OutOfDescriptors,
    };

    // What a subfolder's opening tells the walk, from what EnteringRule
    // found. An excluded folder is not reported at all; met anyway, it is
    // NotEntered.
    static ChildOpening ChildOpeningAfter(EnteringRule::Outcome outcome);

    // Opens the subfolder `name` of the folder on top, on top of it. After a
    // failed opening `name` still holds.
    virtual ChildOpening OpenChild(QByteArrayView name) = 0;

    // The space on disk (st_blocks x 512) of the folder itself that the last
    // OpenRoot or OpenChild was asked to open, as du -x counts it: of the
    // folder opened, or of one that is there on the volume but Unreadable
    // (du counts a folder it cannot read, not what is in it); 0 after any
    // other outcome (another volume's mount point, gone, out of
    // descriptors).
    virtual qint64 FolderAllocated() const { return 0; }

    // The next entry of the folder on top, "." and ".." included, in the
    // file system's order. False when there is none or reading failed.
    virtual bool Next(FolderEntry& entry) = 0;

    // Once Next found no more: whether the folder on top was read only in
    // part (a read failed, or the sizes of its entries could not be looked
    // up, as in a folder that can be listed but not searched).
    virtual bool ReadFailed() const = 0;

    // Once Next found no more: whether the watch's patterns left out an
    // entry of the folder on top. Known from the listing, at no cost.
    virtual bool LeftOut() const { return false; }

    // The path of the folder on top below the watched folder, each name
    // after a '/'; empty for the watched folder. Built on demand, for
    // reports only.
    virtual QByteArray TopPath() const = 0;

    // Closes the folder on top; the one under it, if any, is on top again.
    virtual void Close() = 0;

    // What to do while an opening waits for another thread's reading: the
    // handler keeps the window served, and returns false to give the wait
    // up (the walk is asked to stop), which makes that opening fail.
    using WaitHandler = std::function<bool()>;
    virtual void setWaitHandler(WaitHandler handler) { Q_UNUSED(handler); }

    // The watched folders the caller will open next, in this order, as given
    // to OpenRoot with their exclusions; each call replaces the list before. An enumeration may
    // read them while it walks the ones before, so that a list of small
    // trees is not read one wake-up of another thread at a time. Only a
    // hint: an opening still finds the folder as it is (what was read too
    // long before is read again, as is what was read with other exclusions
    // than the opening's), and an opening of a later folder passes over what
    // was read for those before it.
    virtual void Expect(const QList<WatchedRoot>& roots) { Q_UNUSED(roots); }
    // The same with nothing left out of any of them.
    void Expect(const QByteArrayList& paths);
};

// The enumeration this platform counts with: folders read ahead by worker
// threads where there is more than one core, else one thread. The
// environment variable BYTETALLY_ENUMERATION ("single" or "parallel")
// chooses one.
std::unique_ptr<FolderEnumerator> CreateFolderEnumerator();
// The threads that read a tree in the enumeration CreateFolderEnumerator
// makes: 1 for the walk on one thread.
int CountingThreads();
