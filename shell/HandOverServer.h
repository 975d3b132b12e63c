// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QByteArrayList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// The window's end of the hand-over: a local socket on which later starts on
// the same list send their folders (HandOverMessage). Only this user's
// processes are heard; anyone else is cut off unread.
class HandOverServer : public QObject
{
    Q_OBJECT

public:
    // Called on the window thread, from the event loop, with each start's
    // folders, after the start has its answer.
    using Handler = std::function<void(const QByteArrayList& folders)>;

    explicit HandOverServer(Handler handler, QObject* parent = nullptr);
    ~HandOverServer() override;

    // Listens on `socketPath`, replacing a socket left there by a program
    // that has ended: the caller holds the list's lock, so no live window
    // listens there. False, with ErrorText(), when it cannot.
    bool Listen(const QString& socketPath);
    QString ErrorText() const { return error_; }

private:
    void Accept();
    void Read(QLocalSocket* socket);

    Handler handler_;
    QLocalServer* server_;
    QString error_;
};
