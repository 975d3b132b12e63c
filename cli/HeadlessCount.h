// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "cli/CountResult.h"

#include <cstdio>
#include <QList>

// --count: counts every watch once, with the engine and rules the window
// uses, and no GUI object at all, so that it runs with no display.
namespace HeadlessCount {

// Counts the folder arguments, or else the watches of the settings file;
// records the counts in the history when it is kept; writes the table (or
// JSON lines) to `out`, a progress line to `err` when it is a terminal, and
// the Prometheus file when asked. Returns the exit status: ExitOk when every
// watch was counted in full, ExitIncomplete otherwise, ExitUsage when there
// is nothing to count.
int Run(const CommandLineOptions& options, FILE* out, FILE* err);

} // namespace HeadlessCount
