// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/FolderTotals.h"

#include <memory>
#include <QByteArray>
#include <QtGlobal>
#include <vector>

// What changed between two sets of one watch's folder totals: the totals now
// and a baseline (the count before, or any earlier one). Folders are matched
// by their path below the watched folder; a folder only now is New, one only
// in the baseline Gone (a renamed folder is both).
//
// The culprits are the folders that account for the change, growth and
// shrinking apart, so that a folder that grew by as much as another one
// beside it shrank is seen even where the two cancel out above them. The
// growth inside a folder is what the files directly in it and in every
// folder below it grew by, each folder's own files taken as one figure
// (apparent bytes); shrinking likewise. A folder is a growth culprit when the
// growth inside it, less what its culprits below it account for, is at least
// CulpritShare percent of the whole watch's growth. So a large file written
// deep down names the folder it is in, not that folder's ancestors; two
// large changes in sibling folders name both; many small changes below one
// folder, none large alone, name that folder. A watch has at most
// 100 / CulpritShare culprits of each kind, and none of a kind that did not
// happen. Below a folder that could not be opened now, nothing is a culprit:
// what it held is unknown, not gone, and the folder itself is named.
class FolderChanges
{
public:
    // The share of the watch's whole growth (or shrinking), in percent, that
    // makes a folder a culprit.
    static constexpr int CulpritShare = 10;

    using Index = quint32;
    static constexpr Index NoChange = ~Index(0);

    enum class Kind : quint8
    {
        Same,
        Changed,
        New,
        Gone,
    };

    // The change of one folder, figures now less figures in the baseline
    // (a new folder's are its own, a gone one's their opposites).
    struct Change
    {
        // The folder in the set now, and in the baseline; NoFolder where it
        // is not in that set.
        FolderTotals::Index now = FolderTotals::NoFolder;
        FolderTotals::Index before = FolderTotals::NoFolder;
        // The change of the folder that holds it; NoChange for the watched
        // folder.
        Index parent = NoChange;
        Kind kind = Kind::Same;
        // Whether the folder was read in full now (a gone one: then).
        bool readInFull = true;
        qint64 bytes = 0;
        qint64 allocated = 0;
        qint64 entries = 0;
        // The growth and the shrinking inside it, each 0 or more.
        qint64 grown = 0;
        qint64 shrunk = 0;
    };

    enum class Direction : quint8
    {
        Growth,
        Shrinking,
    };

    struct Culprit
    {
        Index change;
        Direction direction;
        // The growth (or shrinking) inside the folder.
        qint64 amount;
    };

    // Both sets must be of the same watch; either may be missing, which
    // makes every folder of the other New (or Gone).
    FolderChanges(std::shared_ptr<const FolderTotals> now,
                  std::shared_ptr<const FolderTotals> before);

    // One change a folder: first every folder now, at its index in the set
    // now (so the watched folder's is 0), then the gone ones, each after the
    // change of the folder that held it.
    const std::vector<Change>& Changes() const { return changes_; }
    // The growth culprits, largest first, then the shrinking ones.
    const std::vector<Culprit>& Culprits() const { return culprits_; }
    QByteArray RelativePath(Index change) const;

private:
    void Match();
    void AddGone();
    void SumInside();
    void FindCulprits(Direction direction);

    std::shared_ptr<const FolderTotals> now_;
    std::shared_ptr<const FolderTotals> before_;
    std::vector<Change> changes_;
    std::vector<Culprit> culprits_;
    // Each baseline folder's change.
    std::vector<Index> changeOfBefore_;
};
