// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeepChain.h"

#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace DeepChain {

// Goes down by folder descriptors, one name at a time, so the chain may be deeper than the longest
// path the system accepts. Folders that already exist are reused.
bool Make(const QString& root, int depth, qint64 size, const char* name)
{
    int fd = ::open(qPrintable(root), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, name, 0700);
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0600);
    // Sets the size without writing any data, so even a huge `size` is quick to make.
    const bool ok = file >= 0 && ::ftruncate(file, size) == 0;
    if (file >= 0)
        ::close(file);
    ::close(fd);
    return ok;
}

QByteArray Path(const QString& root, int depth, const char* name)
{
    QByteArray path = QFile::encodeName(root);
    for (int i = 0; i < depth; ++i)
        path += '/' + QByteArray(name);
    return path;
}

// Shortens the chain from the top: the second folder moves up beside the first as "next", the
// emptied first is removed, and "next" takes its name. A chain of 3 takes three passes; the last
// finds nothing to move up and ends the loop.
void Remove(const QString& root, const char* name)
{
    const int fd = ::open(qPrintable(root), O_RDONLY | O_DIRECTORY);
    for (;;) {
        const int first = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
        if (first < 0)
            break;
        ::unlinkat(first, "bottom", 0);
        const bool deeper = ::renameat(first, name, fd, "next") == 0;
        ::close(first);
        ::unlinkat(fd, name, AT_REMOVEDIR);
        if (!deeper || ::renameat(fd, "next", fd, name) != 0)
            break;
    }
    ::close(fd);
}

} // namespace DeepChain
