// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Trees for the walk tests, made with the system calls themselves: tens of
// thousands of entries in a fraction of a second.
namespace MadeTree {

bool Folder(const QByteArray& path);

// `count` files in `folder`, named `prefix` and a number, of sizes that
// differ from file to file and from folder to folder (holes, so the tree
// takes no room).
bool Files(const QByteArray& folder, int count, const char* prefix = "f");

// A file of `size` bytes written out (no holes), by its bytes so that a name
// that is not UTF-8 stays as it is.
bool WrittenFile(const QByteArray& path, qint64 size);

} // namespace MadeTree
