// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The name under which the one window on a settings file is known: its lock
// and its socket in the runtime folder are named after it.
namespace InstanceName {

// The file's identity: its canonical absolute path, as the system's bytes,
// resolved as the system resolves it when the file is opened (a ".." after a
// link leaves the link's target). For a file that does not exist yet, the
// canonical path of its nearest folder that does, followed by the rest of
// the name as given, so that the identity stays the same once the file is
// made.
QByteArray Identity(const QString& settingsFile);

// "bytetally-" followed by a hash of the identity, short enough for a
// socket's path.
QString For(const QString& settingsFile);

} // namespace InstanceName
