// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/CountResult.h"
#include "watchlist/Watch.h"

#include <cstdio>
#include <optional>
#include <QList>

// --count: counts every watch once, with the engine and rules the window
// uses, and no GUI object at all, so that it runs with no display.
namespace HeadlessCount {

// The watches to count: the folder arguments, or else the watches of the
// settings file. Nothing, after a line on `err` saying why, when there is
// nothing to count: a usage error (ExitUsage), so it is asked before
// anything, --history included, writes a file. Only reads.
std::optional<QList<Watch>> Watches(const CommandLineOptions& options, FILE* err);

// Counts `watches`; records the counts in the history when it is kept and
// they are the settings file's; writes the table (or JSON lines) to `out`, a
// progress line to `err` when it is a terminal, and the Prometheus file when
// asked. Returns the exit status: ExitOk when every watch was counted in
// full, ExitIncomplete otherwise, ExitNotWritten when the Prometheus file
// could not be written.
int Run(const CommandLineOptions& options, const QList<Watch>& watches, FILE* out, FILE* err);

} // namespace HeadlessCount
