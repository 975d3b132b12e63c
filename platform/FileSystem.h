// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Small file-system questions, asked with paths in the system's own bytes so
// that no byte of a name that is not valid UTF-8 is lost on the way.
namespace FileSystem {

// True when `path` names an existing directory (links followed). An empty
// path names none.
bool DirectoryExists(const QByteArray& path);

// True when `path` names something that is there but is no directory: a
// file, a link to one, a device (links followed). An empty path names
// nothing.
bool NonFolderExists(const QByteArray& path);

// The mount point of the volume that holds `path` ("/", "/home", ...), or an
// empty text when the path does not exist.
QByteArray MountPointOf(const QByteArray& path);

// The absolute `path` without "." and ".." steps, doubled or trailing
// slashes. Done on the bytes, so that a name that is not UTF-8 keeps them;
// ".." is taken by its name, as a shell's cd does, not by following links.
QByteArray CleanPath(const QByteArray& path);

// The process's current directory, and a way to go back to one.
QByteArray CurrentDirectory();
bool SetCurrentDirectory(const QByteArray& path);

// The folder watched when there is no settings file, and its description:
// the system drive's root.
QByteArray RootFolder();
QByteArray RootFolderDescription();

} // namespace FileSystem
