// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>

// The folder arguments of the command line, added to the main window's list.
namespace StartupFolders {

// Adds `folders` to Form1's list, each saved as a dropped folder is. When
// `newList` (there was no settings file), the list holds them alone, without
// the root the window watches when it has no file. A failed save is shown
// and the next folder still added, so that none is lost from the window.
void Add(const QByteArrayList& folders, bool newList);

} // namespace StartupFolders
