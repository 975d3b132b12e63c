#pragma once

#include <cstdio>
#include <QByteArrayList>

// Folder arguments for the window's list.
namespace FolderArguments {

// The arguments that name an existing folder, in their order, each made
// absolute against the current folder; each other one is left out with a
// line on `err` saying why.
QByteArrayList ExistingFolders(const QByteArrayList& paths, FILE* err);

} // namespace FolderArguments
