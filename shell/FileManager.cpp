#include "shell/FileManager.h"

#include <QDesktopServices>
#include <QFile>

namespace FileManager {

QUrl FolderUrl(const QByteArray& path)
{
    if (path.isEmpty())
        return QUrl::fromLocalFile(QString());
#ifdef Q_OS_WIN
    return QUrl::fromLocalFile(QFile::decodeName(path));
#else
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoded bytes keep a name that is not UTF-8 whole.
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
#endif
}

void Explore(const QByteArray& path)
{
    QDesktopServices::openUrl(FolderUrl(path));
}

} // namespace FileManager
