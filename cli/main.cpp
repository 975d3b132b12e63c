// SPDX-License-Identifier: GPL-3.0-or-later
// The `bytetally` program: the commands without a window, with no GUI
// library loaded; the window's command lines go to the window program.
#include "cli/CommandLine.h"
#include "cli/ProgramStart.h"
#include "cli/WindowProgram.h"

#include <cstdio>

int main(int argc, char** argv)
{
    ProgramStart::Prepare();
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
    if (const std::optional<int> status = ProgramStart::RunWithoutWindow(argc, argv, options))
        return *status;
    if (!ProgramStart::HasDisplay())
        return ProgramStart::NoDisplay(stderr);
    return WindowProgram::Become(WindowProgram::Path(), argv, stderr);
}
