// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FolderDrop.h"

#include "core/MainWindowPort.h"
#include "platform/FileSystem.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/WatchList.h"

namespace FolderDrop {

// Turns a drop into watches in two steps: LocalPaths decodes the URLs to byte paths, and
// FormDropFiles adds a row for each that names an existing folder.
QByteArrayList LocalPaths(const QList<QUrl>& urls)
{
    QByteArrayList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // From the encoded form, so that bytes which are not UTF-8 survive.
        const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
        QByteArray path = QByteArray::fromPercentEncoding(encoded);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void FormDropFiles(const QByteArrayList& paths, MainWindowPort& window)
{
    for (const QByteArray& path : paths) {
        if (!FileSystem::DirectoryExists(path))
            continue;
        window.Watches().AddWatchRow(path, DefaultDescription(path, false), {});
        // The row is already in the list here, so a throw leaves it there, with later paths not
        // looked at.
        window.SaveSettings();
    }
}

} // namespace FolderDrop
