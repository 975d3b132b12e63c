// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FileManager.h"

#include <QDesktopServices>

namespace FileManager {

QUrl FolderUrl(const QByteArray& path)
{
    if (path.isEmpty())
        return QUrl::fromLocalFile(QString());
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoded bytes keep a name that is not UTF-8 whole.
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

void Explore(const QByteArray& path)
{
    QDesktopServices::openUrl(FolderUrl(path));
}

} // namespace FileManager
