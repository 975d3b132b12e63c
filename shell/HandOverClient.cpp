// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/HandOverClient.h"

#include "shell/HandOverMessage.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace HandOverClient {

Outcome Send(const QString& socketPath, const QByteArrayList& folders, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return Outcome::NoWindow;
    const QByteArray message = HandOverMessage::Encode(folders);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return Outcome::NoAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            continue;
        // Hung up without a word: the window ended (or is ending) before it
        // took the folders, and its lock is free or about to be.
        return socket.state() == QLocalSocket::ConnectedState ? Outcome::NoAnswer
                                                              : Outcome::NoWindow;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == HandOverMessage::Received ? Outcome::Received
                                                                          : Outcome::NoAnswer;
}

} // namespace HandOverClient
