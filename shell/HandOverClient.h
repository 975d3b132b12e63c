// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>
#include <QString>

// The second start's end of the hand-over (HandOverServer).
namespace HandOverClient {

enum class Outcome
{
    Received, // the window has the folders and will add them
    NoWindow, // nothing listens on the socket (yet, or any more)
    NoAnswer  // something listens but did not answer in time
};

// Sends `folders` to the window listening on `socketPath` and waits up to
// `timeoutMs` for its answer.
Outcome Send(const QString& socketPath, const QByteArrayList& folders, int timeoutMs);

} // namespace HandOverClient
