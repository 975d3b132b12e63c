// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

// The totals of every folder of one watched tree, as one count found them.
// Each folder's figures are what a count of that folder alone would give
// within the watch: its apparent bytes, its space on disk (its own blocks
// included), its entries (itself not included), by the walk's per-entry
// rules. A file with several names counts once per watch, in the folder
// where the walk met it first; the other folders holding a name of it count
// the name as an entry but not its bytes.
//
// Flat arrays, one slot a folder and the names in one buffer, in the walk's
// order: a folder comes before everything inside it, so a parent's index is
// below its folders', and folder 0 is the watched folder, with an empty name.
// A finished set is handed out as std::shared_ptr<const FolderTotals>: never
// changed again, so any thread may read it, and a copy costs a pointer.
class FolderTotals
{
public:
    using Index = quint32;
    static constexpr Index NoFolder = ~Index(0);

    // How a folder was read. A folder's totals are whole when no mark but
    // NotEntered or LeftOut is set (ReadInFull()).
    enum Mark : quint8
    {
        // There, but it could not be opened: only its own blocks count.
        Unreadable = 1,
        // Opened, but a read failed or its entries' sizes could not be had.
        ReadInPart = 2,
        // Another volume's mount point, or gone since its parent was
        // listed: the tree ends there, nothing is missing.
        NotEntered = 4,
        // A folder inside it is Unreadable or ReadInPart.
        MissingBelow = 8,
        // The watch's patterns left out an entry of it (an excluded folder
        // is never entered, so it has no totals of its own): its totals are
        // what the watch counts of it, not all it holds.
        LeftOut = 16,
    };

    struct Figures
    {
        qint64 bytes = 0;
        qint64 allocated = 0;
        quint64 entries = 0;
        // The apparent bytes of the files directly in the folder.
        qint64 ownBytes = 0;
    };

    Index Count() const { return Index(parents_.size()); }
    Index Parent(Index folder) const { return parents_[folder]; }
    QByteArrayView Name(Index folder) const;
    qint64 Bytes(Index folder) const { return bytes_[folder]; }
    qint64 Allocated(Index folder) const { return allocated_[folder]; }
    quint64 Entries(Index folder) const { return entries_[folder]; }
    qint64 OwnBytes(Index folder) const { return ownBytes_[folder]; }
    quint8 Marks(Index folder) const { return marks_[folder]; }
    bool ReadInFull(Index folder) const
    {
        return (marks_[folder] & (Unreadable | ReadInPart | MissingBelow)) == 0;
    }
    // The folder's path below the watched folder, names joined by '/' ("a/b");
    // empty for the watched folder. Built on each call.
    QByteArray RelativePath(Index folder) const;
    // The folder at `relativePath` (as RelativePath gives it), or NoFolder.
    // Goes through the folders: for a few lookups, not for every folder.
    Index Find(QByteArrayView relativePath) const;
    // What the set holds in memory, for reports.
    size_t MemoryBytes() const;

    // While a walk builds the set: a folder inside `parent` (NoFolder for
    // the watched folder), with no figures yet.
    Index Add(Index parent, QByteArrayView name);
    void Set(Index folder, const Figures& figures, quint8 marks);
    // Once built: gives back what the arrays reserved beyond their size.
    void Shrink();
    // Room for `folders` folders whose names take `nameBytes`, before they
    // are added.
    void Reserve(size_t folders, size_t nameBytes);
    // What the folders' names take together.
    size_t NameBytes() const { return names_.size(); }
    // Built with each folder's own figures only (what lies directly in it,
    // its own blocks), in walk order: adds each folder's figures into its
    // parent's, so that each holds its whole subtree, and marks MissingBelow.
    void AddUpOwnFigures();
    // The same folders with the same names, figures and marks.
    bool SameAs(const FolderTotals& other) const;

private:
    std::vector<Index> parents_;
    // Folder i's name is names_[nameEnds_[i - 1], nameEnds_[i]).
    std::vector<quint32> nameEnds_;
    std::vector<char> names_;
    std::vector<qint64> bytes_;
    std::vector<qint64> allocated_;
    std::vector<quint64> entries_;
    std::vector<qint64> ownBytes_;
    std::vector<quint8> marks_;
};
