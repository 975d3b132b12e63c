// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>
#include <QList>
#include <QUrl>

class MainWindowPort;

// Folders dropped on the main window from the desktop's file manager.
namespace FolderDrop {

// The local paths of dropped URLs, in the drop's order, as the system's
// bytes (a name that is not valid UTF-8 arrives whole); URLs that name no
// local file are left out.
QByteArrayList LocalPaths(const QList<QUrl>& urls);

// Every path that names an existing folder becomes a watch at once,
// described by default with its drive part as given, and the settings are
// saved after each one; anything else is passed over without a word. A
// failed save ends the drop there, its error escaping.
void FormDropFiles(const QByteArrayList& paths, MainWindowPort& window);

} // namespace FolderDrop
