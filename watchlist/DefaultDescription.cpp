// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchlist/DefaultDescription.h"

#include "platform/FileSystem.h"

#include <QString>

namespace {

// Upper case by the rules of the text's own characters when it is valid
// UTF-8; otherwise only ASCII letters change, so that no byte is lost.
QByteArray ToUpper(const QByteArray& text)
{
    const QString decoded = QString::fromUtf8(text);
    if (decoded.toUtf8() == text)
        return decoded.toUpper().toUtf8();
    return text.toUpper();
}

// "C:" for a drive-letter path, "\\server\share" for a network path, or the
// whole path when the share name is not followed by a backslash.
QByteArray WindowsDrivePart(const QByteArray& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.left(2);
    if (path.startsWith("\\\\")) {
        const qsizetype afterServer = path.indexOf('\\', 2);
        const qsizetype afterShare = afterServer < 0 ? -1 : path.indexOf('\\', afterServer + 1);
        return afterShare < 0 ? path : path.left(afterShare);
    }
    return {};
}

} // namespace

QByteArray DefaultDescription(const QByteArray& path, bool upperDrive)
{
    static const QByteArray on = QByteArrayLiteral(" on ");
    if (path.startsWith('/'))
        return path.mid(path.lastIndexOf('/') + 1) + on + FileSystem::MountPointOf(path);

    const qsizetype cut = qMax(path.lastIndexOf('\\'), path.lastIndexOf(':'));
    const QByteArray drive = WindowsDrivePart(path);
    return path.mid(cut + 1) + on + (upperDrive ? ToUpper(drive) : drive);
}
