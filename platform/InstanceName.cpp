// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceName.h"

#include "platform/FileSystem.h"

#include <climits>
#include <cstdlib>
#include <QCryptographicHash>
#include <QFile>

namespace InstanceName {

namespace {

// The canonical path of `path` as the system resolves it (links, then "..",
// in that order), or nothing when some part of it does not exist.
QByteArray Resolved(const QByteArray& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

} // namespace

QByteArray Identity(const QString& settingsFile)
{
    QByteArray path = QFile::encodeName(settingsFile);
    if (!path.startsWith('/'))
        path = FileSystem::CurrentDirectory() + '/' + path;
    // Walks up until a part exists; "/" always does. What does not exist
    // yet is kept as it is written.
    QByteArray rest;
    for (;;) {
        const QByteArray canonical = Resolved(path.isEmpty() ? QByteArray("/") : path);
        if (!canonical.isEmpty()) {
            if (rest.isEmpty())
                return canonical;
            return (canonical.endsWith('/') ? canonical : canonical + '/') + rest;
        }
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray part = path.mid(slash + 1);
        if (!part.isEmpty())
            rest = rest.isEmpty() ? part : part + '/' + rest;
        path.truncate(slash);
    }
}

QString For(const QString& settingsFile)
{
    const QByteArray hash =
        QCryptographicHash::hash(Identity(settingsFile), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("bytetally-") + QString::fromLatin1(hash.left(32));
}

} // namespace InstanceName
