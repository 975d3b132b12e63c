// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/FolderRequest.h"

#include "shell/DesktopEntries.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>

FolderRequest::FolderRequest(QUrl folder, QDBusConnection bus)
    : folder_(std::move(folder)), bus_(std::move(bus))
{}

void FolderRequest::Start()
{
    QTimer::singleShot(0, this, &FolderRequest::AskFileManager);
}

void FolderRequest::AskFileManager()
{
    if (!bus_.isConnected()) {
        AskDefaultOpener();
        return;
    }
    // ShowFolders opens the folder itself; ShowItems would only select it in
    // its parent. The bus starts the file manager if it is not running. The
    // program holds no start-up token to pass on, so the second argument is
    // empty.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{folder_.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &FolderRequest::FileManagerAnswered);
}

void FolderRequest::FileManagerAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    if (call->isError())
        AskDefaultOpener();
    else
        Finish(Outcome::ShownByFileManager);
}

void FolderRequest::AskDefaultOpener()
{
    auto* query = new QProcess(this);
    query->setStandardInputFile(QProcess::nullDevice());
    query->setStandardErrorFile(QProcess::nullDevice());
    connect(query, &QProcess::finished, this, [this, query] {
        DefaultOpenerKnown(QString::fromUtf8(query->readAllStandardOutput()).trimmed());
    });
    // Without xdg-utils the desktop's own opener may still know one.
    connect(query, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            DefaultOpenerKnown(QString());
    });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("inode/directory")});
}

void FolderRequest::DefaultOpenerKnown(const QString& desktopId)
{
    if (finished_)
        return;
    if (DesktopEntries::RunsBytetally(desktopId)) {
        Finish(Outcome::NoOpener);
        return;
    }
    QDesktopServices::openUrl(folder_);
    Finish(Outcome::HandedToDefaultOpener);
}

void FolderRequest::Finish(Outcome outcome)
{
    finished_ = true;
    emit finished(outcome);
    deleteLater();
}
