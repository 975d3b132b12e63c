// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// What a count of one tree found besides its total, the same whether a walk
// or the change tracker counted it.
struct TreeFindings
{
    // Files and folders under the watched folder, itself not included.
    quint64 entries = 0;
    // The space on disk: st_blocks x 512 of every entry, folders and the
    // watched folder included, each inode once, as du -s -B1 -x has it.
    qint64 allocated = 0;
    // Folders that could not be read (or only in part): what they hold is
    // missing from the total. The first few of them, as full paths.
    quint32 unreadableFolders = 0;
    QList<QByteArray> firstUnreadable;

    static constexpr int Kept = 5;

    void AddUnreadable(const QByteArray& path)
    {
        ++unreadableFolders;
        if (firstUnreadable.size() < Kept)
            firstUnreadable.append(path);
    }
};
