// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <sys/stat.h>

// Small file-system questions, asked with paths in the system's own bytes so
// that no byte of a name that is not valid UTF-8 is lost on the way.
namespace FileSystem {

// Opens `path` as open(2) does, with `flags`, also when it is longer than
// the system takes in one call (PATH_MAX): then through its folders, a piece
// of the path at a time, each piece shorter than that limit, so that a
// folder deep in a tree opens by its path as it does relative to its parent.
// A path one of whose names alone is too long still fails, with
// ENAMETOOLONG. The descriptor, or -1 with errno set.
int OpenPath(const QByteArray& path, int flags);

// stat(2) of `path`, links followed, of any length as OpenPath opens it.
// False with errno set when it cannot be looked up.
bool StatPath(const QByteArray& path, struct stat& status);

// True when `path` cannot be looked up because a name in it is longer than
// the system takes, even opened in pieces.
bool NameTooLong(const QByteArray& path);

// True when `path` names an existing directory (links followed). An empty
// path names none.
bool DirectoryExists(const QByteArray& path);

// True when `path` names something that is there but is no directory: a
// file, a link to one, a device (links followed). An empty path names
// nothing.
bool NonFolderExists(const QByteArray& path);

// The file that a write to `path` reaches: `path` itself when it is no
// symbolic link, else where its links lead, each relative one taken from the
// folder of the link that holds it, whether the file at the end is there or
// not. A chain of more than 40 links, as the system gives up on, or one that
// cannot be read, ends where it could not go on.
QByteArray LinkTarget(const QByteArray& path);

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
