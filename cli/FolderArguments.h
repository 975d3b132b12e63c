#pragma once

#include <cstdio>
#include <QByteArrayList>

// Folder arguments for the window's list.
namespace FolderArguments {

// A folder argument as a dropped folder would arrive: a whole path, without
// "." and ".." steps or a trailing '/', so that the list holds the same
// folder wherever the program is started next. Done on the bytes, so that a
// name that is not UTF-8 keeps them; ".." is taken by its name, as a shell's
// cd does, not by following links.
QByteArray Absolute(const QByteArray& argument);

// The arguments that name an existing folder, made whole, in their order;
// each other one is left out with a line on `err` saying why.
QByteArrayList ExistingFolders(const QByteArrayList& paths, FILE* err);

} // namespace FolderArguments
