// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The disk space a folder tree takes as du reports it on one volume: the
// blocks in use by every entry, folders included, the watched folder itself
// too; a file with several hard links once; symbolic links not followed;
// other volumes not entered. -1 when the watched folder cannot be read.
namespace AllocatedSize {

qint64 Count(const QByteArray& path);

} // namespace AllocatedSize
