// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <vector>

// What the tracker reads of one open folder, by the walk's rules: entries
// that are not folders with their apparent size from fstatat (links not
// followed), folders by name only. An entry that vanishes between the
// listing and its fstatat, or cannot be reached, has size 0, as in a walk.
struct FolderListing
{
    struct File
    {
        std::string name;
        ino_t inode = 0;
        qint64 size = 0;
        bool linked = false;     // more than one name: its bytes count once per tree
        quint64 links = 1;       // its names, in the tree and outside
        bool unresolved = false; // there, but its size could not be looked up
    };

    std::vector<File> files;
    std::vector<std::string> folders;
    // Some entry's size could not be looked up: the folder was read in part.
    bool unresolved = false;

    // Reads the open folder `fd`. False when a read failed part way: the
    // listing is then incomplete and must not be trusted.
    bool Read(int fd, bool marksLastEntry, quint64& statCalls);

    // The kind of one name of the open folder `fd`, as Read would find it.
    enum class Kind
    {
        Gone,
        Folder,
        File,
    };
    static Kind Stat(int fd, const char* name, File& file, quint64& statCalls);
};
