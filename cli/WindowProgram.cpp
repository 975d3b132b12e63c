// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/WindowProgram.h"

#include "cli/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace WindowProgram {

QByteArray Path()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || length == ssize_t(sizeof self))
        return {};
    QByteArray path(self, length);
    path.truncate(path.lastIndexOf('/') + 1);
    return path + BYTETALLY_WINDOW_PROGRAM;
}

int Become(const QByteArray& path, char** argv, FILE* err)
{
    if (path.isEmpty()) {
        std::fputs("bytetally: cannot start the window: /proc/self/exe does not say where this "
                   "program is.\n",
                   err);
        return CommandLine::ExitIncomplete;
    }
    execv(path.constData(), argv);
    std::fprintf(err, "bytetally: cannot start the window: %s: %s.\n", path.constData(),
                 std::strerror(errno));
    return CommandLine::ExitIncomplete;
}

} // namespace WindowProgram
