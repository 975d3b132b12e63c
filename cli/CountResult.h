// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"

#include <QtGlobal>

// One watch as a headless count left it.
struct CountResult
{
    enum class Status
    {
        Ok,         // counted; Count.Partial() when folders inside could not be read
        NotFound,   // the watched folder is not there
        NotAFolder, // the watched path names a file (or a link to one), no folder
        // a name in the watched path is longer than the system takes
        NameTooLong,
        NoAccess, // the watched folder is there but cannot be opened
        // a folder of the tree could not be opened for want of descriptors,
        // also when tried again: no total
        NotCounted
    };

    Status State = Status::Ok;
    // Path, description and what the count found; Total and the findings
    // are 0 unless State is Ok.
    WatchCount Count;
    // Blocks in use by the tree in bytes, folders included, as du reports
    // them on one volume; -1 when not asked for (--prometheus-compat asks).
    qint64 AllocatedBytes = -1;

    bool Complete() const { return State == Status::Ok && !Count.Partial(); }
};
