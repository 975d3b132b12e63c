// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/CountProgress.h"
#include "cli/CountResult.h"
#include "counting/WatchCounter.h"
#include "walk/FolderEnumerator.h"

#include <cstdio>
#include <optional>
#include <QList>

// --count: counts every watch once, with the engine and rules the window
// uses, and no GUI object at all, so that it runs with no display.
namespace HeadlessCount {

// Counts each watch as the window's count pass does, with the same
// WatchCounter and scan over `enumerator` (CreateFolderEnumerator's). A watch that could
// not be counted for want of descriptors is counted once more after the
// others, a moment later, when other programs may have given some back.
// The progress line on `err`, timed by `clock` (CountProgress's) and
// looked at whenever the walk's pump of `pumpSliceMs` is due, counts what
// the results will: the entries of the watches counted, never more, and
// all of them once the last watch is done.
QList<CountResult> CountWatches(FolderEnumerator& enumerator,
                                const QList<WatchCounter::Folder>& watches, FILE* err,
                                CountProgress::Clock clock, int pumpSliceMs);

// The watches to count: the folder arguments, each leaving out the
// --exclude patterns, or else the watches of the settings file. Nothing,
// after a line on `err` saying why, when there is nothing to count: a usage
// error (ExitUsage), so it is asked before anything, --history included,
// writes a file. Only reads.
std::optional<QList<WatchCounter::Folder>> Watches(const CommandLineOptions& options, FILE* err);

// Counts `watches`; records the counts in the history when it is kept and
// they are the settings file's; writes the table (or JSON lines) to `out`, a
// progress line to `err` when it is a terminal, and the Prometheus file when
// asked. Returns the exit status: ExitOk when every watch was counted in
// full, ExitIncomplete otherwise, ExitNotWritten when the Prometheus file
// could not be written.
int Run(const CommandLineOptions& options, const QList<WatchCounter::Folder>& watches,
        FolderEnumerator& enumerator, FILE* out, FILE* err);

} // namespace HeadlessCount
