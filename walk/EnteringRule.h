// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"
#include "walk/VolumeBoundary.h"

#include <QtGlobal>
#include <string>
#include <string_view>

// Whether and how a walk of one watched tree enters a subfolder, and
// whether an entry counts at all: the one rule that every walk of a tree
// and the change tracker follow, so that a tracked total is always what a
// full walk gives. A subfolder is entered when the watch's patterns do not
// leave it out, the mount table does not list it as a mount point, it is no
// link, and it lies on the watched folder's volume (VolumeBoundary). An
// excluded folder is never touched: that is the point of a pattern for a
// slow mount. Safe to share between threads.
class EnteringRule
{
public:
    EnteringRule() = default;
    EnteringRule(VolumeBoundary boundary, ExclusionRules exclusions = {});

    // How an entry was met.
    enum class Outcome
    {
        Entered,
        // Left out by the watch's patterns: it adds nothing, and that is
        // no failure.
        Excluded,
        // Another volume's mount point (the tree ends there), a link, or
        // gone or no longer a folder since it was listed: nothing missing.
        NotEntered,
        // There, but it could not be opened: its contents are missing.
        Unreadable,
        // Not opened for want of descriptors or memory: its contents are
        // missing, and another try later may well open it.
        OutOfDescriptors,
    };

    // Opens the subfolder `name` of the open folder `parentFd`, whose own
    // full path is `path` (looked at only when NeedsPaths()): the
    // descriptor when it is entered, else -1 and `outcome` says why.
    // `allocated`, when given, gets the folder's own space on disk as du -x
    // counts it: of the folder entered (from the fstat that checks its
    // volume), or of one that is there but Unreadable (looked up only then);
    // else 0.
    int Enter(int parentFd, const char* name, const std::string& path, Outcome& outcome,
              qint64* allocated = nullptr) const;
    // The folder `fd`, opened by another route (from an anchor below the
    // watched folder), when it lies on the watched folder's volume; else it
    // is closed and -1. `allocated` as for Enter, 0 unless admitted.
    int Admit(int fd, Outcome& outcome, qint64* allocated = nullptr) const;
    // The outcome of an opening that failed with `error`.
    static Outcome OutcomeAfter(int error);

    // Whether the entry at full path `path` is left out by the patterns.
    // Always false without patterns, whatever the path.
    bool Excludes(std::string_view path, bool isFolder) const;

    // True when the rule looks at the paths of the folders it is asked
    // about: walks that keep no paths otherwise must keep them then.
    bool NeedsPaths() const { return !exclusions_.Empty() || !boundary_.MountPoints().empty(); }

    const VolumeBoundary& Boundary() const { return boundary_; }
    VolumeBoundary& Boundary() { return boundary_; }
    const ExclusionRules& Exclusions() const { return exclusions_; }

    // The path of `name` inside the folder at `parent`: the one way every
    // walk joins them, the root "/" without a second '/'.
    static std::string ChildPath(std::string_view parent, std::string_view name);
    // The same, in place: `path` becomes its child `name`.
    static void Descend(std::string& path, std::string_view name);

private:
    // `path` below the watched folder, as the patterns match it.
    std::string_view Relative(std::string_view path) const;

    VolumeBoundary boundary_;
    ExclusionRules exclusions_;
};
