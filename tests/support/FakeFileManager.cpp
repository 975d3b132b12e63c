// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFileManager.h"

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString path = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

FakeFileManager::FakeFileManager(QDBusConnection bus, Answer answer)
    : bus_(std::move(bus)), answer_(answer)
{
    // The object goes first, so whoever sees the service name finds the object behind it. If that
    // fails, the name is not requested and registered_ stays false.
    registered_ = bus_.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(service);
}

FakeFileManager::~FakeFileManager()
{
    bus_.unregisterService(service);
    bus_.unregisterObject(path);
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString& startupId)
{
    // A failing call records nothing and emits nothing.
    if (answer_ == Answer::Fails) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                       QStringLiteral("cannot show folders"));
        return;
    }
    // URIs are flattened across calls: one call with two URIs adds two entries here but one
    // start-up id, so the indexes need not match.
    shownFolders.append(uris);
    startupIds.append(startupId);
    for (const QString& uri : uris)
        emit shown(uri);
}
