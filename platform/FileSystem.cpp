// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "platform/MountTable.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <QFile>
#include <QStorageInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

namespace {

// True when `dir` is `path` itself or one of its ancestors.
bool IsPathPrefix(const QByteArray& dir, const QByteArray& path)
{
    // The root already ends in a slash, so the check for a following one below would fail for it.
    if (dir == "/")
        return path.startsWith('/');
    // The byte after the prefix must be a slash: "/home" holds "/home/ann" but not "/homework".
    // The equality test comes first, so path[dir.size()] is read only when `path` is longer.
    return path == dir || (path.startsWith(dir) && path[dir.size()] == '/');
}

// The longest mount point listed in /proc/self/mountinfo that holds `path`
// (an absolute path without links); empty when the list cannot be read.
QByteArray LongestMountPointFromMountInfo(const QByteArray& path)
{
    QByteArray best;
    for (const QByteArray& mountPoint : ReadMountPoints().value_or(QByteArrayList{})) {
        // Mounts nest, so the longest match is the innermost: for "/home/ann", "/home" wins over
        // "/".
        if (mountPoint.size() > best.size() && IsPathPrefix(mountPoint, path))
            best = mountPoint;
    }
    return best;
}

// Links a lookup follows before it gives up with ELOOP, as Linux does.
constexpr int MostLinksFollowed = 40;

// Closes `fd` unless it is AT_FDCWD, keeping errno.
void CloseKeepingError(int fd)
{
    if (fd == AT_FDCWD)
        return;
    const int error = errno;
    ::close(fd);
    errno = error;
}

} // namespace

int OpenPath(const QByteArray& path, int flags)
{
    if (path.size() < PATH_MAX)
        return ::open(path.constData(), flags);
    // Each piece up to a '/', opened as a folder that need not be readable
    // (O_PATH), as the system's own lookup only searches the folders it
    // passes through.
    int folder = AT_FDCWD;
    qsizetype start = 0;
    while (path.size() - start >= PATH_MAX) {
        const qsizetype cut = path.lastIndexOf('/', start + PATH_MAX - 1);
        if (cut < start || (cut == 0 && start == 0)) {
            CloseKeepingError(folder);
            errno = ENAMETOOLONG;
            return -1;
        }
        // Empty between two slashes: the folder reached so far.
        const QByteArray piece = cut > start ? path.mid(start, cut - start) : QByteArray(".");
        const int next = ::openat(folder, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        CloseKeepingError(folder);
        if (next < 0)
            return -1;
        folder = next;
        start = cut + 1;
    }
    // A path that ends in '/' at the last cut names the folder reached.
    const QByteArray rest = start < path.size() ? path.mid(start) : QByteArray(".");
    const int fd = ::openat(folder, rest.constData(), flags);
    CloseKeepingError(folder);
    return fd;
}

bool StatPath(const QByteArray& path, struct stat& status)
{
    if (path.size() < PATH_MAX)
        return ::stat(path.constData(), &status) == 0;
    const int fd = OpenPath(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool looked = ::fstat(fd, &status) == 0;
    CloseKeepingError(fd);
    return looked;
}

bool NameTooLong(const QByteArray& path)
{
    struct stat st;
    return !path.isEmpty() && !StatPath(path, st) && errno == ENAMETOOLONG;
}

bool DirectoryExists(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool NonFolderExists(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

QByteArray LinkTarget(const QByteArray& path)
{
    QByteArray file = path;
    for (int links = 0; links < MostLinksFollowed; ++links) {
        struct stat st;
        if (::lstat(file.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return file;
        QByteArray target(qsizetype(PATH_MAX), Qt::Uninitialized);
        const ssize_t length = ::readlink(file.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return file;
        target.truncate(length);
        if (!target.startsWith('/')) {
            const qsizetype slash = file.lastIndexOf('/');
            if (slash >= 0)
                target.prepend(file.left(slash + 1));
        }
        file = target;
    }
    return file;
}

QByteArray MountPointOf(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
    QByteArray canonical;
    if (char* resolved = ::realpath(path.constData(), nullptr)) {
        canonical = resolved;
        std::free(resolved);
    } else if (struct stat st;
               errno == ENAMETOOLONG && path.startsWith('/') && StatPath(path, st)) {
        // No path that long can be resolved; taken by its names, as the
        // longest mount point that holds it is found.
        canonical = CleanPath(path);
    } else {
        return {};
    }
    const QByteArray mountPoint = LongestMountPointFromMountInfo(canonical);
    if (!mountPoint.isEmpty())
        return mountPoint;
    return QFile::encodeName(QStorageInfo(QFile::decodeName(canonical)).rootPath());
}

// Works on text alone and never asks the disk: "/a//b/../c/" becomes "/a/c". A ".." at the root is
// dropped, and an empty path gives "/".
QByteArray CleanPath(const QByteArray& path)
{
    QByteArrayList parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

QByteArray CurrentDirectory()
{
    // With a null buffer glibc allocates the text itself, whatever its length, and the caller must
    // free it.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        const QByteArray result(cwd);
        std::free(cwd);
        return result;
    }
    return {};
}

bool SetCurrentDirectory(const QByteArray& path)
{
    // An empty path, which CurrentDirectory() gives on failure, is refused.
    return !path.isEmpty() && ::chdir(path.constData()) == 0;
}

QByteArray RootFolder()
{
    return QByteArrayLiteral("/");
}

QByteArray RootFolderDescription()
{
    return QByteArrayLiteral("Drive /");
}

} // namespace FileSystem
