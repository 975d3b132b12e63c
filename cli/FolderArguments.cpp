// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/FolderArguments.h"

#include "platform/FileSystem.h"

namespace FolderArguments {

// A relative argument is joined to the folder that is current at the time of the call: "docs" in
// /home gives /home/docs.
QByteArray Absolute(const QByteArray& argument)
{
    return FileSystem::CleanPath(
        argument.startsWith('/') ? argument : FileSystem::CurrentDirectory() + '/' + argument);
}

QByteArrayList ExistingFolders(const QByteArrayList& paths, FILE* err)
{
    QByteArrayList folders;
    for (const QByteArray& path : paths) {
        if (FileSystem::DirectoryExists(path)) {
            folders.append(Absolute(path));
            continue;
        }
        // Reached only when no folder has that name, so this merely tells something else there
        // from nothing at all.
        const char* why = FileSystem::NonFolderExists(path) ? "not a folder" : "no such folder";
        std::fprintf(err, "bytetally: skipped, %s: %s\n", why, path.constData());
    }
    return folders;
}

} // namespace FolderArguments
