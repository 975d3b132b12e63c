// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartupFolders.h"

#include "platform/FileSystem.h"
#include "shell/FolderDrop.h"
#include "ui/ErrorBox.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

namespace StartupFolders {

void Add(const QByteArrayList& folders, bool newList)
{
    // With no folders to add, a new list keeps its root row instead of ending up empty.
    if (folders.isEmpty())
        return;
    WatchList& watches = Form1->Watches();
    // Rows count from 1. Only a lone root row is removed, so a list holding anything else stays
    // whole.
    if (newList && watches.WatchCount() == 1 &&
        watches.Row(1).FolderPath == FileSystem::RootFolder())
        watches.RemoveWatchRow(1);
    for (const QByteArray& folder : folders)
        ErrorBox::Guard([&] { FolderDrop::FormDropFiles({folder}, *Form1); });
}

} // namespace StartupFolders
