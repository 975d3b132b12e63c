// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <QByteArray>

// The program that shows the window. `bytetally` itself links no GUI
// library, so that the commands without a window start in a few
// milliseconds; for the window it becomes the window program, which is
// installed in a private folder and links everything the window needs.
namespace WindowProgram {

// The window program's path: found from where this program's own file is
// (the build tree keeps the installed layout), never through PATH or the
// current folder, so that a moved install finds its own; with no /proc
// too. Empty when this program's file cannot be told.
QByteArray Path();

// Replaces this process with the window program at `path`, with the same
// arguments (argv[0] included) and environment, so the process id, the
// window's name and its class stay those of `bytetally`. Returns only when
// it cannot, after saying why on `err`, with the exit status.
int Become(const QByteArray& path, char** argv, FILE* err);

} // namespace WindowProgram
