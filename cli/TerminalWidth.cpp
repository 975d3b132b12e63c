// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

// Asks the terminal driver for the column count, and treats a reported zero like a failed query.
int TerminalWidth(FILE* stream)
{
    if (::isatty(fileno(stream)) != 1)
        return 0;
    winsize size{};
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}
