// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/FolderTotals.h"

#include <QList>
#include <vector>

// Which folders of a watch the command line names, and in what order.
//
// --top N lists the N largest folders inside the watch by apparent bytes,
// leaving out every folder with a subfolder of the same size: that folder
// holds nothing beside the subfolder, whose line says it all (a chain
// a/b/c of one folder each, with the files in c, is listed as a/b/c alone).
// Equal sizes go in the order the walk met the folders, which is the same
// for the same tree. The listed folders form a tree: each one hangs under
// the nearest listed folder above it, or under the watch's line.
namespace TopFolders {

using Index = FolderTotals::Index;

// A listed folder and how deep it hangs in the listed tree: 0 right under
// the watch's line.
struct Line
{
    Index folder;
    int depth;
};

// `folders`' `keep` largest, largest first, equal sizes in walk order.
std::vector<Index> LargestFirst(const FolderTotals& totals, std::vector<Index> folders,
                                size_t keep);

// Each folder's depth below the watched folder: 0 for the watched folder
// itself, 1 for the folders right inside it.
std::vector<int> Depths(const FolderTotals& totals);

// The folders --top `count` lists, largest first; with `count` 0, every
// folder inside the watch, none left out.
std::vector<Index> Selected(const FolderTotals& totals, int count);

// `selected` (as Selected gives them) as a tree, depth first, the folders
// under one parent largest first.
QList<Line> Tree(const FolderTotals& totals, const std::vector<Index>& selected);

} // namespace TopFolders
