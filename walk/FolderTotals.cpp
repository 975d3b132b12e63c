// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/FolderTotals.h"

#include <algorithm>

// Keeps a folder tree's totals in parallel arrays, where one index picks a folder's slot in each.
// Add appends a slot with zero figures, Set overwrites it, and AddUpOwnFigures turns own figures
// into subtree totals. The lookups and the adding up both rest on the order in which the folders
// were added.
QByteArrayView FolderTotals::Name(Index folder) const
{
    // With the names "", "src" and "lib" the ends are 0, 3 and 6, so folder 2 is bytes 3 to 6.
    const quint32 begin = folder == 0 ? 0 : nameEnds_[folder - 1];
    return QByteArrayView(names_.data() + begin, qsizetype(nameEnds_[folder] - begin));
}

QByteArray FolderTotals::RelativePath(Index folder) const
{
    std::vector<Index> chain;
    // The climb meets the deepest folder first, so the names are joined in reverse below.
    for (Index at = folder; at != 0 && at != NoFolder; at = parents_[at])
        chain.push_back(at);
    QByteArray path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.isEmpty())
            path += '/';
        path += Name(*it);
    }
    return path;
}

FolderTotals::Index FolderTotals::Find(QByteArrayView relativePath) const
{
    if (parents_.empty())
        return NoFolder;
    Index at = 0;
    qsizetype from = 0;
    while (from < relativePath.size()) {
        qsizetype end = relativePath.indexOf('/', from);
        if (end < 0)
            end = relativePath.size();
        const QByteArrayView name = relativePath.sliced(from, end - from);
        // Everything inside `at` follows it in walk order, up to the first
        // folder whose parent comes before it.
        Index found = NoFolder;
        // With the parents NoFolder, 0, 1, 0, a search inside folder 1 looks at folder 2 and stops
        // at folder 3, whose parent 0 is below 1.
        for (Index i = at + 1; i < Count() && parents_[i] >= at; ++i) {
            if (parents_[i] == at && Name(i) == name) {
                found = i;
                break;
            }
        }
        if (found == NoFolder)
            return NoFolder;
        at = found;
        // Steps over the '/': in "a/b" the second name starts at 2. An empty path never enters the
        // loop and gives folder 0.
        from = end + 1;
    }
    return at;
}

size_t FolderTotals::MemoryBytes() const
{
    // Capacities, not sizes: room reserved but not filled is held too.
    return sizeof(*this) + parents_.capacity() * sizeof(Index) +
           nameEnds_.capacity() * sizeof(quint32) + names_.capacity() +
           (bytes_.capacity() + allocated_.capacity() + ownBytes_.capacity()) * sizeof(qint64) +
           entries_.capacity() * sizeof(quint64) + marks_.capacity();
}

FolderTotals::Index FolderTotals::Add(Index parent, QByteArrayView name)
{
    const Index folder = Count();
    parents_.push_back(parent);
    names_.insert(names_.end(), name.begin(), name.end());
    // Taken after the name's bytes are in, since it marks where they end.
    nameEnds_.push_back(quint32(names_.size()));
    bytes_.push_back(0);
    allocated_.push_back(0);
    entries_.push_back(0);
    ownBytes_.push_back(0);
    marks_.push_back(0);
    return folder;
}

void FolderTotals::Set(Index folder, const Figures& figures, quint8 marks)
{
    bytes_[folder] = figures.bytes;
    allocated_[folder] = figures.allocated;
    entries_[folder] = figures.entries;
    ownBytes_[folder] = figures.ownBytes;
    marks_[folder] = marks;
}

void FolderTotals::Shrink()
{
    parents_.shrink_to_fit();
    nameEnds_.shrink_to_fit();
    names_.shrink_to_fit();
    bytes_.shrink_to_fit();
    allocated_.shrink_to_fit();
    entries_.shrink_to_fit();
    ownBytes_.shrink_to_fit();
    marks_.shrink_to_fit();
}

void FolderTotals::Reserve(size_t folders, size_t nameBytes)
{
    parents_.reserve(folders);
    names_.reserve(nameBytes);
    nameEnds_.reserve(folders);
    bytes_.reserve(folders);
    allocated_.reserve(folders);
    entries_.reserve(folders);
    ownBytes_.reserve(folders);
    marks_.reserve(folders);
}

// For one run only: a second would add the subtrees in again. Own bytes of 5, 3 and 2 in a chain
// of three folders become 10, 5 and 2. The loop stops short of folder 0, whose parent NoFolder is
// no valid index.
void FolderTotals::AddUpOwnFigures()
{
    // A parent's index is below its folders': from the last folder up, each
    // is whole when it is added to its parent.
    for (Index folder = Count(); folder-- > 1;) {
        const Index parent = parents_[folder];
        bytes_[parent] += bytes_[folder];
        allocated_[parent] += allocated_[folder];
        // The folder itself is among its parent's own entries already.
        entries_[parent] += entries_[folder];
        // A parent marked here fails this test at its own turn, so the mark climbs to the watched
        // folder.
        if (!ReadInFull(folder))
            marks_[parent] |= MissingBelow;
    }
}

bool FolderTotals::SameAs(const FolderTotals& other) const
{
    return parents_ == other.parents_ && nameEnds_ == other.nameEnds_ && names_ == other.names_ &&
           bytes_ == other.bytes_ && allocated_ == other.allocated_ && entries_ == other.entries_ &&
           ownBytes_ == other.ownBytes_ && marks_ == other.marks_;
}
