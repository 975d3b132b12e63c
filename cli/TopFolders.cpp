// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TopFolders.h"

#include <algorithm>
#include <QHash>

namespace TopFolders {

// Ranks folders by size and hangs the chosen ones in a tree. Selected drops the folders that a
// single subfolder accounts for and passes the rest to LargestFirst; Tree takes that list and
// relies on its order. Index 0 is the watched folder, so the loops over the totals start at 1 and
// a climb through the parents ends at 0.
std::vector<Index> LargestFirst(const FolderTotals& totals, std::vector<Index> folders, size_t keep)
{
    const auto larger = [&](Index a, Index b) {
        const qint64 bytesA = totals.Bytes(a);
        const qint64 bytesB = totals.Bytes(b);
        // Indices follow walk order, and partial_sort is not stable, so equal sizes need this
        // second key.
        return bytesA != bytesB ? bytesA > bytesB : a < b;
    };
    keep = std::min(keep, folders.size());
    std::partial_sort(folders.begin(), folders.begin() + qsizetype(keep), folders.end(), larger);
    folders.resize(keep);
    return folders;
}

std::vector<int> Depths(const FolderTotals& totals)
{
    std::vector<int> depths(totals.Count(), 0);
    // A parent comes before its folders in walk order.
    for (Index folder = 1; folder < totals.Count(); ++folder)
        depths[folder] = depths[totals.Parent(folder)] + 1;
    return depths;
}

std::vector<Index> Selected(const FolderTotals& totals, int count)
{
    std::vector<bool> heldByOne(totals.Count(), false);
    if (count > 0) {
        for (Index folder = 1; folder < totals.Count(); ++folder) {
            const Index parent = totals.Parent(folder);
            // With a folder a of 100 bytes holding b of 100 and c of 0, a is marked and b and c
            // stay candidates.
            if (totals.Bytes(folder) == totals.Bytes(parent))
                heldByOne[parent] = true;
        }
    }
    std::vector<Index> candidates;
    for (Index folder = 1; folder < totals.Count(); ++folder) {
        if (!heldByOne[folder])
            candidates.push_back(folder);
    }
    const size_t keep = count > 0 ? size_t(count) : candidates.size();
    return LargestFirst(totals, std::move(candidates), keep);
}

QList<Line> Tree(const FolderTotals& totals, const std::vector<Index>& selected)
{
    // Largest first, a folder comes after every listed folder above it: an
    // ancestor holds at least as much, and is met first by the walk.
    QHash<Index, int> depthOf;
    QHash<Index, QList<Index>> below;
    QList<Index> roots;
    for (const Index folder : selected) {
        Index above = totals.Parent(folder);
        // Unlisted ancestors are skipped: with only a and a/b/c listed, c climbs past b and gets
        // depth 1 under a.
        while (above != 0 && !depthOf.contains(above))
            above = totals.Parent(above);
        if (above == 0) {
            roots.append(folder);
            depthOf.insert(folder, 0);
        } else {
            below[above].append(folder);
            depthOf.insert(folder, depthOf.value(above) + 1);
        }
    }
    QList<Line> lines;
    lines.reserve(qsizetype(selected.size()));
    // The stack is popped from its end, so roots and children go on reversed to come out largest
    // first.
    QList<Index> stack(roots.rbegin(), roots.rend());
    while (!stack.isEmpty()) {
        const Index folder = stack.takeLast();
        lines.append({folder, depthOf.value(folder)});
        const QList<Index> children = below.value(folder);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.append(*it);
    }
    return lines;
}

} // namespace TopFolders
