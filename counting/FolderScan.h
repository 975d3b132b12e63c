// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"
#include "walk/FolderEnumerator.h"
#include "walk/FolderTotals.h"
#include "walk/FolderTotalsGatherer.h"
#include "walk/TreeFindings.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>

class MessagePump;

// Adds up the sizes of all files in one folder tree, on the window thread,
// keeping the window alive as it goes: after every entry it turns the
// spinner one step and lets pending events run (through the pump), so any
// command may run nested inside the walk. It stops early, after the entry in
// hand at every level, once State.Closing or State.AbortScan is set.
class FolderScan
{
public:
    using SpinnerDisplay = std::function<void(const QString&)>;

    // `showSpinner` shows the spinner's character; the scan calls it each
    // time the pump runs, with the character of the entry in hand.
    FolderScan(FolderEnumerator& enumerator, MessagePump& pump, SpinnerDisplay showSpinner);
    ~FolderScan();

    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;

    // Adds to `total` the size of every entry of the tree at `path` that is
    // not a folder, hidden ones included (and to the findings' `allocated`
    // the space on disk of every entry, folders and the watched folder
    // too), and tells how the opening of the
    // folder at `path` itself ended; nothing is added unless it opened. A
    // folder inside the tree that cannot be read adds nothing: the total
    // covers what could be read, and Findings() says what could not. One
    // that could not be opened for want of descriptors ends the walk with
    // OutOfDescriptors, as the watched folder would: that total is not the
    // tree's, and a later count has to be made. What `exclusions` leave out
    // adds nothing and is no entry of the findings; an excluded folder is
    // never opened.
    FolderEnumerator::RootOpening CountFolder(const QByteArray& path,
                                              const ExclusionRules& exclusions, qint64& total);
    // The same with nothing left out.
    FolderEnumerator::RootOpening CountFolder(const QByteArray& path, qint64& total)
    {
        return CountFolder(path, ExclusionRules(), total);
    }

    // What the last CountFolder met: its entries, its space on disk, and the
    // folders it could not read, with paths that start with the `path` it
    // was given. While a walk runs, what it has met so far: its entries
    // never run ahead of those the finished walk gives.
    const TreeFindings& Findings() const { return findings_; }

    // The totals of every folder of the tree the last CountFolder walked
    // (see FolderTotals), their paths below the `path` it was given; nothing
    // when that walk did not finish (it was stopped, or ran out of
    // descriptors) or did not gather them.
    std::shared_ptr<const FolderTotals> FolderTotalsFound() const { return folderTotals_; }
    // Whether walks gather the totals of every folder (they do unless told
    // otherwise; benchmarks compare the cost).
    void setGatherFolderTotals(bool gather) { gatherFolderTotals_ = gather; }

    // The folders the next CountFolder calls will count, in order, with
    // their exclusions (see FolderEnumerator::Expect).
    void Expect(const QList<WatchedRoot>& roots) { enumerator_.Expect(roots); }
    void Expect(const QByteArrayList& paths) { enumerator_.Expect(paths); }

    // What the window does while a count waits for an answer from another
    // thread: the spinner turns one step and pending events run when due.
    // False once a stop is requested, to give the wait up.
    bool KeepWindowServed();

    // Shows `caption` in the spinner's place (the count pass blanks it).
    void ShowSpinner(const QString& caption) { showSpinner_(caption); }

    // Entries handled since the scan was made, "." and ".." included: the
    // walk's work, not the entries of any tree (Findings() has those).
    quint64 EntriesVisited() const { return entriesVisited_; }

private:
    void HandleEntryStart();
    void TurnSpinner();
    // Tells the gatherer how the opening of a subfolder ended.
    void GatherOpening(FolderEnumerator::ChildOpening child, qint64 allocated);
    // The folder on top, or its subfolder `name`, could not be read.
    void NoteUnreadable(const QByteArray& root, QByteArrayView name = {});

    FolderEnumerator& enumerator_;
    MessagePump& pump_;
    SpinnerDisplay showSpinner_;
    quint64 entriesVisited_ = 0;
    TreeFindings findings_;
    bool gatherFolderTotals_ = true;
    FolderTotalsGatherer gatherer_;
    std::shared_ptr<const FolderTotals> folderTotals_;
};
