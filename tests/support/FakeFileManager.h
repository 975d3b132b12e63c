// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// Stands in for the desktop's file manager: the org.freedesktop.FileManager1
// service on a bus of the test's, recording the folders it is asked to show,
// or answering every call with an error.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    enum class Answer
    {
        Shows,
        Fails
    };

    FakeFileManager(QDBusConnection bus, Answer answer = Answer::Shows);
    ~FakeFileManager() override;

    bool IsRegistered() const { return registered_; }

    // The URIs of every ShowFolders call, in order, and their start-up ids.
    QStringList shownFolders;
    QStringList startupIds;

signals:
    // Once for each URI shown.
    void shown(const QString& uri);

public slots:
    void ShowFolders(const QStringList& uris, const QString& startupId);

private:
    QDBusConnection bus_;
    const Answer answer_;
    bool registered_ = false;
};
