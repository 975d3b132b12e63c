// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The kinds of watched path a count meets, made below a temporary folder:
// "missing", "empty path", "a file", "a link to a file", "a dangling link",
// "a name too long", "below a folder that cannot be searched", "no access",
// "read in part", and otherwise "a counted tree" (watched/file of 100 bytes,
// watched/sub/more of 10).
namespace WatchedPaths {

// Writes `size` bytes to the file at `path`.
bool WriteFile(const QByteArray& path, qint64 size);

// The path to count for `kind` below `root`, or what failed, prefixed with
// "!".
QByteArray Make(const QString& kind, const QByteArray& root);

// Opens again what Make closed below `root`, so that it can be removed.
void Reopen(const QByteArray& root);

} // namespace WatchedPaths
