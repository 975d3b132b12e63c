// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

class QDBusPendingCallWatcher;

// One request to open a folder on the desktop, run from the event loop so
// that the window never waits for it. It asks the file manager's
// org.freedesktop.FileManager1 service to show the folder; where no such
// service answers, it hands the URL to the desktop's default opener of
// folders, unless that opener is Bytetally itself, when it does nothing. It
// reports nothing to the user either way, and deletes itself once finished.
class FolderRequest : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        ShownByFileManager,
        HandedToDefaultOpener,
        // The default opener of folders is Bytetally: opening itself would
        // only add the folder to a list.
        NoOpener,
    };
    Q_ENUM(Outcome)

    FolderRequest(QUrl folder, QDBusConnection bus);

    // Begins on the next turn of the event loop.
    void Start();

signals:
    void finished(FolderRequest::Outcome outcome);

private:
    void AskFileManager();
    void FileManagerAnswered(QDBusPendingCallWatcher* call);
    void AskDefaultOpener();
    void DefaultOpenerKnown(const QString& desktopId);
    void Finish(Outcome outcome);

    const QUrl folder_;
    QDBusConnection bus_;
    bool finished_ = false;
};
