// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/WatchedPaths.h"

#include <climits>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace WatchedPaths {

// Builds one filesystem situation per call below a root folder, mostly at root/watched, and hands
// back the path to count or a message starting with "!". Make falls through its early returns to a
// shared tree, which two kinds then close by mode bits; Reopen undoes those modes before removal.
bool WriteFile(const QByteArray& path, qint64 size)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

QByteArray Make(const QString& kind, const QByteArray& root)
{
    const QByteArray folder = root + "/watched";
    if (kind == QLatin1String("missing"))
        return folder;
    if (kind == QLatin1String("empty path"))
        return QByteArray();
    if (kind == QLatin1String("a file"))
        return WriteFile(folder, 10) ? folder : "!cannot write the file";
    // The target is relative, so it resolves beside the link, to root/file.
    if (kind == QLatin1String("a link to a file"))
        return WriteFile(root + "/file", 10) && ::symlink("file", folder.constData()) == 0
                   ? folder
                   : "!cannot make the link";
    if (kind == QLatin1String("a dangling link"))
        return ::symlink("nowhere", folder.constData()) == 0 ? folder : "!cannot make the link";
    // Nothing is created: one byte over NAME_MAX makes the lookup itself fail.
    if (kind == QLatin1String("a name too long"))
        return root + '/' + QByteArray(NAME_MAX + 1, 'n');
    // Mode 0600 lacks the search bit, so an unprivileged lookup of inner fails; inner must exist
    // before the chmod.
    if (kind == QLatin1String("below a folder that cannot be searched"))
        return ::mkdir(folder.constData(), 0755) == 0 &&
                       ::mkdir((folder + "/inner").constData(), 0755) == 0 &&
                       ::chmod(folder.constData(), 0600) == 0
                   ? folder + "/inner"
                   : "!cannot make the folders";
    // Any kind not matched above, even an unknown one, gets this tree of 110 bytes.
    if (::mkdir(folder.constData(), 0755) != 0 || !WriteFile(folder + "/file", 100) ||
        ::mkdir((folder + "/sub").constData(), 0755) != 0 || !WriteFile(folder + "/sub/more", 10))
        return "!cannot make the tree";
    if (kind == QLatin1String("no access"))
        return ::chmod(folder.constData(), 0) == 0 ? folder : "!chmod failed";
    // The 100 bytes in watched/file stay reachable; only the 10 in sub are shut off.
    if (kind == QLatin1String("read in part"))
        return ::chmod((folder + "/sub").constData(), 0) == 0 ? folder : "!chmod failed";
    return folder;
}

void Reopen(const QByteArray& root)
{
    // Parent first, since sub cannot be reached until watched is searchable; failures are ignored
    // because some kinds lack these folders.
    for (const char* below : {"/watched", "/watched/sub"})
        ::chmod((root + below).constData(), 0755);
}

} // namespace WatchedPaths
