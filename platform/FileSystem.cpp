// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystem.h"

#include "platform/MountTable.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <QFile>
#include <QStorageInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

namespace {

// True when `dir` is `path` itself or one of its ancestors.
bool IsPathPrefix(const QByteArray& dir, const QByteArray& path)
{
    if (dir == "/")
        return path.startsWith('/');
    return path == dir || (path.startsWith(dir) && path[dir.size()] == '/');
}

// The longest mount point listed in /proc/self/mountinfo that holds `path`
// (an absolute path without links); empty when the list cannot be read.
QByteArray LongestMountPointFromMountInfo(const QByteArray& path)
{
    QByteArray best;
    for (const QByteArray& mountPoint : ReadMountPoints().value_or(QByteArrayList{})) {
        if (mountPoint.size() > best.size() && IsPathPrefix(mountPoint, path))
            best = mountPoint;
    }
    return best;
}

} // namespace

bool DirectoryExists(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NonFolderExists(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

QByteArray MountPointOf(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray canonical(resolved);
    std::free(resolved);
    const QByteArray mountPoint = LongestMountPointFromMountInfo(canonical);
    if (!mountPoint.isEmpty())
        return mountPoint;
    return QFile::encodeName(QStorageInfo(QFile::decodeName(canonical)).rootPath());
}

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
    if (char* cwd = ::getcwd(nullptr, 0)) {
        const QByteArray result(cwd);
        std::free(cwd);
        return result;
    }
    return {};
}

bool SetCurrentDirectory(const QByteArray& path)
{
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
