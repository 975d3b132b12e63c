// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ReadAhead.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ReadAhead {

class SharedLookups;

// Reads a job into a batch: each folder with as much of its subtree as the
// batch's budget allows, depth first, in one go: handing folders over one
// by one would cost more in wake-ups than reading them. A folder is opened
// by its name in the folder above, still open; the folder a job starts from
// by its path below its anchor. The subfolders of a folder left over when
// the budget ran out become one job, which goes on where this one stopped.
// The budget runs out early when a worker is idle for want of work and this
// job has read enough to be worth a hand-over (ReadAhead::YieldAfter).
// Every folder is opened by the walk's EnteringRule, which keeps it on the
// watched folder's volume, and what the watch's patterns leave out is
// flagged as the folder is listed: an excluded folder is never opened.
class BatchReader
{
public:
    BatchReader(const Reading& reading, SharedLookups& lookups, std::vector<char>& buffer,
                const std::shared_ptr<Batch>& batch, std::vector<std::pair<Place, Job>>& rest,
                std::vector<std::pair<Place, quint32>>& tops)
        : reading_(reading), lookups_(lookups), buffer_(buffer), batch_(*batch), owner_(batch),
          rest_(rest), tops_(tops)
    {}

    void Read(const Place& place, const Job& job);

    // After a job that read subfolders of a folder read before, all of
    // them: what each held with its subtree, on average; 0 when it read
    // none.
    quint32 Learned() const { return learned_; }

private:
    // Reads the folder `name` of the open folder `parent` (or the job's
    // folder) into the batch; its index there.
    quint32 ReadFolder(int parent, const char* name, size_t depth);
    // A folder that could not be opened, as a listing of its own, and why.
    quint32 AddUnreadable(EnteringRule::Outcome outcome);

    // The entries of the folder open as `fd`, with their sizes, as listing
    // `index`; false when it cannot be read.
    bool List(int fd, quint32 index);

    void ReadSubfolders(int fd, quint32 index, size_t depth);

    // Whether the job ends before the next subfolder of a folder with
    // `subfoldersLeft` left to read: its budget spent, or a worker idle for
    // want of work that the rest would give it.
    bool Full(size_t subfoldersLeft);

    // The folder `relative_` below the anchor, if it is on the volume; its
    // own space on disk to `allocated` (as EnteringRule::Admit has it).
    int OpenFromAnchor(EnteringRule::Outcome& outcome, qint64* allocated = nullptr) const;

    // Flags the entries of the folder being read, from entry `first` on,
    // that the watch's patterns leave out: those the listing gave a type,
    // or with `untyped` the others, once looked up.
    void MarkExcluded(size_t first, bool untyped);

    // A job for the subfolders of the folder being read, listing `folder` of
    // `source` and has inode `inode`, from entry `next` up to `end`, whose
    // subfolders hold about `subtreeEntries` entries each (0: not known).
    void Continue(std::shared_ptr<const Batch> source, quint32 folder, quint32 next, quint32 end,
                  ino_t inode, quint32 subtreeEntries);
    // What the subfolders read since the batch held `entriesBefore` entries
    // held each, on average; `known` when none was read.
    quint32 SubtreeEntries(size_t entriesBefore, quint32 subfoldersRead, quint32 known) const;

    // Into subfolder `name`, entry `i` of the folder being read, and back.
    void Descend(const char* name, quint32 i);
    void Ascend();

    const Reading& reading_;
    SharedLookups& lookups_;
    std::vector<char>& buffer_;
    Batch& batch_;
    const std::shared_ptr<Batch>& owner_;
    std::vector<std::pair<Place, Job>>& rest_;
    std::vector<std::pair<Place, quint32>>& tops_;
    size_t budget_ = BatchEntries;
    // Entries read before the job may end early.
    size_t yieldFrom_ = YieldAfter;
    quint32 learned_ = 0;
    // Of the folder being read.
    Place place_;
    std::shared_ptr<Anchor> anchor_;
    std::string relative_;
    std::string path_;
    std::string entryPath_; // built only when the watch has patterns
    std::vector<std::pair<size_t, size_t>> lengths_;
};

} // namespace ReadAhead
