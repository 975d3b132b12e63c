// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace InstanceName {

QByteArray Identity(const QString& settingsFile)
{
    QString existing = QFileInfo(settingsFile).absoluteFilePath();
    QString rest;
    // Walks up until a part exists; "/" always does.
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            const QString joined =
                rest.isEmpty()
                    ? canonical
                    : (canonical.endsWith(QLatin1Char('/')) ? canonical : canonical + '/') + rest;
            return QFile::encodeName(joined);
        }
        const QFileInfo part(existing);
        rest = rest.isEmpty() ? part.fileName() : part.fileName() + '/' + rest;
        const QString parent = part.absolutePath();
        if (parent == existing)
            return QFile::encodeName(QDir::cleanPath(existing + '/' + rest));
        existing = parent;
    }
}

QString For(const QString& settingsFile)
{
    const QByteArray hash =
        QCryptographicHash::hash(Identity(settingsFile), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("bytetally-") + QString::fromLatin1(hash.left(32));
}

} // namespace InstanceName
