// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CommandLine.h"
#include "settings/SettingsFile.h"

#include <cstdio>
#include <optional>

// What both programs do before the window: the launcher, which links no GUI
// library, and the window program it hands the window's command lines to.
// Either runs every command without a window the same way.
namespace ProgramStart {

// Before anything opens a file: the limit on open files raised, and a
// write past the limit on file sizes (ulimit -f) made a failed write that
// the save reports, rather than the end of the program. Both last across
// exec, into the window program.
void Prepare();

// The commands without a window: --help, --version, a usage error, --count
// and --export-history, run with a QCoreApplication at most. Returns their
// exit status; nothing for the window's command lines.
std::optional<int> RunWithoutWindow(int argc, char** argv, const CommandLineOptions& options);

// The list's settings file; the user's own may have its folder made.
SettingsFile Settings(const CommandLineOptions& options);

// --history on|off, before anything else runs on the list. False after a
// failure, said on standard error, which ends the program.
bool SwitchHistory(const CommandLineOptions& options);

// Whether there is a display to show the window on; without one Qt would
// abort with a message of its own.
bool HasDisplay();

// Says on `err` that there is no display, and returns the exit status.
int NoDisplay(FILE* err);

} // namespace ProgramStart
