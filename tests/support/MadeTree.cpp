// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MadeTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MadeTree {

bool Folder(const QByteArray& path)
{
    // Makes one level only: the parent must exist, and a folder already there gives false.
    return ::mkdir(path.constData(), 0755) == 0;
}

bool Files(const QByteArray& folder, int count, const char* prefix)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray path = folder + '/' + prefix + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // Sizes vary but repeat from run to run for the same path length, from 1 to 65,536 bytes.
        // For a folder path of 10 bytes, file 0 gets 311 and file 1 gets 8,230.
        const bool sized = ::ftruncate(fd, (i * 7919 + folder.size() * 31) % 65536 + 1) == 0;
        ::close(fd);
        if (!sized)
            return false;
    }
    return true;
}

bool WrittenFile(const QByteArray& path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'x');
    // A short write counts as a failure too.
    const bool written = ::write(fd, bytes.constData(), size_t(size)) == size;
    // close() stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && written;
}

} // namespace MadeTree
