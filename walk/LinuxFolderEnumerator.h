// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/EnteringRule.h"
#include "walk/FolderEnumerator.h"

#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

// The folder walk on Linux, built for speed: entries come from large
// getdents64 reads, sizes from fstatat relative to the open folder (no path
// is built per file unless the watch leaves something out), and
// EnteringRule keeps it on the watched folder's volume and out of what the
// watch excludes.
//
// A tree of any depth is walked with a bounded number of descriptors: only
// the deepest folders keep theirs open; a folder further up gives its
// descriptor back and is reopened through ".." of its child when the walk
// returns to it (checked by inode), going on from where its reading stopped.
class LinuxFolderEnumerator : public FolderEnumerator
{
public:
    LinuxFolderEnumerator();
    ~LinuxFolderEnumerator() override;

    using FolderEnumerator::OpenRoot;
    RootOpening OpenRoot(const QByteArray& path, const ExclusionRules& exclusions) override;
    ChildOpening OpenChild(QByteArrayView name) override;
    qint64 FolderAllocated() const override { return folderAllocated_; }
    bool Next(FolderEntry& entry) override;
    bool ReadFailed() const override { return levels_[depth_ - 1].failed; }
    bool LeftOut() const override { return levels_[depth_ - 1].leftOut; }
    QByteArray TopPath() const override;
    void Close() override;

    // Descriptors kept open at most, whatever the depth.
    static constexpr size_t MaxOpenFolders = 64;

private:
    struct Pending
    {
        quint32 nameOffset;
        quint16 nameLength;
        quint8 type;
    };

    // One open folder of the walk.
    struct Level
    {
        int fd = -1; // -1 while its descriptor is given back
        ino_t inode = 0;
        off_t resumeAt = 0; // the kernel's position after the entries read
        size_t pathLength = 0;
        std::vector<Pending> pending; // entries read but not yet reported
        std::string names;            // their names, each ending in NUL
        size_t next = 0;
        bool ended = false;
        bool failed = false;  // read only in part
        bool leftOut = false; // the patterns left an entry out
    };

    void Push(int fd, size_t pathLength);
    // Fills `entry` with `pending`, an entry of `level`; false when the
    // watch leaves it out.
    bool Report(Level& level, const Pending& pending, FolderEntry& entry);
    bool ReadMore(Level& level);
    void Reopen(Level& level, int childFd);
    void ReleaseDescriptors();

    Level& Top() { return levels_[depth_ - 1]; }

    // Levels 0 to depth_ - 1 are the open folders; the ones above are kept
    // only so that their buffers are reused, not allocated per folder.
    std::vector<Level> levels_;
    size_t depth_ = 0;
    size_t firstOpenLevel_ = 0;
    EnteringRule rule_;
    // The path of the folder on top, only kept for the rule's mount points
    // and patterns.
    std::string path_;
    // An entry's path, built only when the watch has patterns.
    std::string entryPath_;
    qint64 folderAllocated_ = 0;
    // On ext2/3/4 the last entry of a folder carries the end-of-folder
    // position, which spares one read per folder.
    bool lastEntryIsMarked_ = false;
    std::unordered_set<ino_t> linkedFiles_;
    std::vector<char> readBuffer_;
};
