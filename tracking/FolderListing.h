// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/Space.h"

#include <optional>
#include <QtGlobal>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class EnteringRule;

// What the tracker reads of one open folder, by the walk's rules: entries
// that are not folders with their apparent size and space on disk from
// fstatat (links not followed), folders by name only, and nothing of what
// the watch's patterns leave out. An entry that vanishes between the
// listing and its fstatat, or cannot be reached, takes no space, as in a
// walk.
struct FolderListing
{
    struct File
    {
        std::string name;
        ino_t inode = 0;
        Space space;
        bool linked = false;     // more than one name: its bytes count once per tree
        quint64 links = 1;       // its names, in the tree and outside
        bool unresolved = false; // there, but its size could not be looked up
    };

    // The entries of the folder at `folder` that the watch's patterns leave
    // out; none without a rule or without patterns.
    struct Filter
    {
        const EnteringRule* rule = nullptr;
        std::string_view folder;

        bool Active() const;
        bool Excludes(std::string_view name, bool isFolder) const;
    };

    std::vector<File> files;
    std::vector<std::string> folders;
    // Some entry's size could not be looked up: the folder was read in part.
    bool unresolved = false;
    // The filter left out an entry.
    bool leftOut = false;

    // Reads the open folder `fd`. False when a read failed part way: the
    // listing is then incomplete and must not be trusted. An entry `filter`
    // leaves out is passed over before it costs an fstatat, unless its kind
    // is unknown until then.
    bool Read(int fd, bool marksLastEntry, quint64& statCalls, const Filter& filter);

    // The kind of one name of the open folder `fd`, as Read would find it.
    enum class Kind
    {
        Gone,
        Folder,
        File,
    };
    static Kind Stat(int fd, const char* name, File& file, quint64& statCalls);

    // How many names the open folder `fd` lists, "." and ".." aside, from
    // getdents64 alone: what the folder holds, without an fstatat. Nothing
    // when a read failed.
    static std::optional<size_t> CountNames(int fd, bool marksLastEntry);
};
