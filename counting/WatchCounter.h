// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "tracking/ChangeTracker.h"
#include "walk/ExclusionRules.h"
#include "walk/FolderEnumerator.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <set>

class FolderScan;

// Counts one watch, the one way the window and the command line count: it
// tells what became of the watched folder, and for one that was counted,
// what the count found. With a change tracker, a folder whose tree it holds
// is asked of it; any other is walked in full, and a folder walked in full is
// handed to it to follow from then on.
class WatchCounter
{
public:
    // What became of a watch. The three ways of not finding a folder read
    // alike in the grid; the command line tells them apart.
    enum class Status
    {
        Counted,     // Count holds the total; Count.Partial() when folders inside could not be read
        NotFound,    // the watched folder is not there, or its path cannot be searched
        NotAFolder,  // the watched path names a file (or a link to one), no folder
        NameTooLong, // a name in the watched path is longer than the system takes
        NoAccess,    // the watched folder is there but cannot be opened
        // a folder of the tree could not be opened for want of descriptors:
        // the total is not the tree's, and a later count has to be made
        OutOfDescriptors,
        // the user stopped the count (State.StopRequested()), or a wait gave up
        Stopped,
    };

    // A watch to count: its folder, its description, what it leaves out.
    struct Folder
    {
        QByteArray Path;
        QByteArray Description;
        ExclusionRules Exclusions;
    };

    struct Result
    {
        Status State = Status::Counted;
        // The path, description and exclusions, and, when counted, what the
        // count found; the figures are 0 otherwise.
        WatchCount Count;

        bool Complete() const { return State == Status::Counted && !Count.Partial(); }
    };

    // Counts with `scan`, and with `tracker` when there is one.
    explicit WatchCounter(FolderScan& scan, ChangeTracker* tracker = nullptr);

    WatchCounter(const WatchCounter&) = delete;
    WatchCounter& operator=(const WatchCounter&) = delete;

    // Counts `folder`. `found` is called once the folder is known to be
    // there, before the count begins (the grid shows the walking text then).
    Result Count(const Folder& folder, const std::function<void()>& found = {});

    // Whether later counts walk every tree in full and build anew the trees
    // they hand to the tracker (Count now: what a user presses when a
    // number is in doubt).
    void setFullWalk(bool full) { fullWalk_ = full; }

    // Whether the watch of `path` with the patterns `exclusions` is walked
    // rather than asked of the tracker, which may hold its tree with others,
    // or find that a walk costs it less (ChangeTracker::CheaperToWalk).
    bool Walks(const QByteArray& path, const ExclusionRules& exclusions = {}) const;
    // Tells the walk which of `folders` the next counts walk, in this order,
    // so that it can read them ahead.
    void Expect(const QList<Folder>& folders);
    // Drops the trees the tracker holds for folders not in `paths`.
    void ForgetAllBut(const QByteArrayList& paths);

    FolderScan& Scan() { return scan_; }

    // What the size column shows for `result`, `previous` being the text
    // shown before the count began.
    static QByteArray SizeText(const Result& result, const QByteArray& previous);
    // What the command line's table says of a watch that was not counted:
    // the grid's word, with the reason told apart where the grid keeps it to
    // its tooltip.
    static QString StatusText(Status status);

    // The watched folder as a walk opens it: with a separator at its end.
    static QByteArray Root(const QByteArray& path);

private:
    // Why a folder that was not found is not there.
    static Status Missing(const QByteArray& path);
    // How a walk whose opening ended in `opening` ended.
    Status Walked(FolderEnumerator::RootOpening opening, const QByteArray& path) const;
    // The tracker's count of the tree at `root`: nothing when it cannot
    // answer, or when the user stopped the wait (`stopped` then set).
    std::optional<ChangeTracker::Count>
    TrackedCount(const QByteArray& root, const ExclusionRules& exclusions, bool& stopped);
    // After a full walk of `root`: the tracker follows it from now on.
    void HandOver(const QByteArray& root, const ExclusionRules& exclusions);

    FolderScan& scan_;
    ChangeTracker* tracker_;
    // The folders handed to the tracker, as the keys it knows them by.
    std::set<QByteArray> tracked_;
    bool fullWalk_ = false;
};
