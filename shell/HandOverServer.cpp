// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/HandOverServer.h"

#include "platform/PeerUser.h"
#include "shell/HandOverMessage.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

namespace {

// What a connection has sent so far.
const char* const BufferProperty = "handOverBuffer";

} // namespace

HandOverServer::HandOverServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::Accept);
}

HandOverServer::~HandOverServer() = default;

bool HandOverServer::Listen(const QString& socketPath)
{
    QLocalServer::removeServer(socketPath);
    if (server_->listen(socketPath))
        return true;
    error_ = server_->errorString();
    return false;
}

void HandOverServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerUser::IsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

void HandOverServer::Read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(BufferProperty).toByteArray() + socket->readAll();
    bool malformed = false;
    const std::optional<QByteArrayList> folders = HandOverMessage::Decode(buffer, &malformed);
    if (malformed) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty(BufferProperty, buffer);
    if (!folders)
        return;
    // The answer goes first: adding may stop on an error box that waits for
    // the user, and the start that asked must not wait for that. The folders
    // are added from the event loop, not from inside the socket's signal: a
    // dialog's own loop there could delete the socket under its feet.
    socket->write(&HandOverMessage::Received, 1);
    socket->flush();
    socket->disconnectFromServer();
    QMetaObject::invokeMethod(
        this, [this, received = *folders] { handler_(received); }, Qt::QueuedConnection);
}
