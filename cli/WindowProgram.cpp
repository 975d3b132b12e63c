// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/WindowProgram.h"

#include "cli/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// This program's own file, links resolved: /proc/self/exe, or where no
// /proc is mounted (a chroot) the name exec was given, which still names
// the same file as long as nothing moved it since (this program changes no
// folder before it asks).
QByteArray OwnFile()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length > 0 && length < ssize_t(sizeof self))
        return QByteArray(self, length);
    const auto* executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (executed && realpath(executed, self))
        return QByteArray(self);
    return {};
}

} // namespace

namespace WindowProgram {

QByteArray Path()
{
    QByteArray path = OwnFile();
    if (path.isEmpty())
        return {};
    path.truncate(path.lastIndexOf('/') + 1);
    return path + BYTETALLY_WINDOW_PROGRAM;
}

int Become(const QByteArray& path, char** argv, FILE* err)
{
    if (path.isEmpty()) {
        std::fputs("bytetally: cannot start the window: cannot tell where this program is.\n", err);
        return CommandLine::ExitIncomplete;
    }
    execv(path.constData(), argv);
    std::fprintf(err, "bytetally: cannot start the window: %s: %s.\n", path.constData(),
                 std::strerror(errno));
    return CommandLine::ExitIncomplete;
}

} // namespace WindowProgram
