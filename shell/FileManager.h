// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QUrl>

// Opening a folder in the desktop's file manager.
namespace FileManager {

// The file URL of `path`, exact to the byte: blanks, quotes, ";" or "$(...)"
// in it stay plain characters of the name.
QUrl FolderUrl(const QByteArray& path);

// Asks the desktop to show `path` in its file manager and returns at once.
// The request goes through QDesktopServices, which hands the URL to the
// desktop as one argument; no shell command line is ever built from it.
// Tests catch it with QDesktopServices::setUrlHandler("file", ...).
void Explore(const QByteArray& path);

} // namespace FileManager
