// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QUrl>

class FolderRequest;

// Opening a folder in the desktop's file manager.
namespace FileManager {

// The file URL of `path`, exact to the byte: blanks, quotes, ";" or "$(...)"
// in it stay plain characters of the name.
QUrl FolderUrl(const QByteArray& path);

// Asks the desktop to open `path` in its file manager and returns at once;
// the request runs on from the event loop and deletes itself when done. The
// file manager is asked over D-Bus first; where none answers, the default
// opener of folders gets the URL, unless that opener is Bytetally itself.
// No shell command line is ever built from the path.
FolderRequest* Explore(const QByteArray& path);

// The bus on which the file manager is asked: the session bus, unless
// UseBus() named another (tests set a private one, or a bus that is not
// connected).
QDBusConnection Bus();
void UseBus(const QDBusConnection& bus);
void UseSessionBus();

} // namespace FileManager
