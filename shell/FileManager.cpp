// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FileManager.h"

#include "shell/FolderRequest.h"

#include <optional>

namespace FileManager {

namespace {

std::optional<QDBusConnection>& ChosenBus()
{
    // Made on first use; while it is empty, Bus() falls back to the session bus.
    static std::optional<QDBusConnection> bus;
    return bus;
}

} // namespace

QUrl FolderUrl(const QByteArray& path)
{
    // Without this an empty path would still give a URL with the scheme "file", which is not an
    // empty URL.
    if (path.isEmpty())
        return QUrl::fromLocalFile(QString());
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoded bytes keep a name that is not UTF-8 whole.
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

FolderRequest* Explore(const QByteArray& path)
{
    auto* request = new FolderRequest(FolderUrl(path), Bus());
    // Start() only queues the work, so the caller can still connect to finished() on the returned
    // request.
    request->Start();
    return request;
}

QDBusConnection Bus()
{
    return ChosenBus() ? *ChosenBus() : QDBusConnection::sessionBus();
}

void UseBus(const QDBusConnection& bus)
{
    ChosenBus() = bus;
}

void UseSessionBus()
{
    ChosenBus().reset();
}

} // namespace FileManager
