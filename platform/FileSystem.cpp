#include "platform/FileSystem.h"

#include "walk/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FileSystem {

namespace {

#ifdef Q_OS_UNIX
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
#endif

} // namespace

bool DirectoryExists(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
#else
    return QFileInfo(QFile::decodeName(path)).isDir();
#endif
}

QByteArray MountPointOf(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
#ifdef Q_OS_UNIX
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    const QByteArray canonical(resolved);
    std::free(resolved);
    const QByteArray mountPoint = LongestMountPointFromMountInfo(canonical);
    if (!mountPoint.isEmpty())
        return mountPoint;
    return QFile::encodeName(QStorageInfo(QFile::decodeName(canonical)).rootPath());
#else
    const QStorageInfo volume(QFile::decodeName(path));
    return volume.isValid() ? QFile::encodeName(volume.rootPath()) : QByteArray();
#endif
}

QByteArray CurrentDirectory()
{
#ifdef Q_OS_UNIX
    if (char* cwd = ::getcwd(nullptr, 0)) {
        const QByteArray result(cwd);
        std::free(cwd);
        return result;
    }
    return {};
#else
    return QFile::encodeName(QDir::currentPath());
#endif
}

bool SetCurrentDirectory(const QByteArray& path)
{
#ifdef Q_OS_UNIX
    return !path.isEmpty() && ::chdir(path.constData()) == 0;
#else
    return QDir::setCurrent(QFile::decodeName(path));
#endif
}

QByteArray RootFolder()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("C:\\");
#else
    return QByteArrayLiteral("/");
#endif
}

QByteArray RootFolderDescription()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("Drive C:");
#else
    return QByteArrayLiteral("Drive /");
#endif
}

} // namespace FileSystem
