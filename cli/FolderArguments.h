// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <QByteArrayList>

// Folder arguments for the window's list.
namespace FolderArguments {

// A folder argument as a dropped folder would arrive: a whole, clean path
// (FileSystem::CleanPath), so that the list holds the same folder wherever
// the program is started next.
QByteArray Absolute(const QByteArray& argument);

// The arguments that name an existing folder, made whole, in their order;
// each other one is left out with a line on `err` saying why.
QByteArrayList ExistingFolders(const QByteArrayList& paths, FILE* err);

} // namespace FolderArguments
