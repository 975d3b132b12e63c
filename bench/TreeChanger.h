// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Changes a folder tree between two benchmark passes, as a user's work
// would: it appends to existing files spread over the tree, about ten to a
// folder, and creates a few files and folders, removing those of the round
// before. The same rounds change the same tree the same way every run.
class TreeChanger
{
public:
    // Lists the tree's folders once (not timed).
    TreeChanger(std::string root, int files);
    ~TreeChanger();

    TreeChanger(const TreeChanger&) = delete;
    TreeChanger& operator=(const TreeChanger&) = delete;

    // One round of changes; each round picks other folders.
    void Change(int round);

    int FilesChanged() const { return filesChanged_; }
    int FoldersChanged() const { return foldersChanged_; }

    // The files and folders of the tree that round creates, so that only
    // they are ever removed.
    static constexpr const char* CreatedPrefix = "bytetally-bench-new-";

private:
    static std::vector<std::string> FilesOf(const std::string& folder);
    void Append(const std::string& path);
    void CreateFile(const std::string& path, size_t bytes);
    void RemoveCreated();

    std::string root_;
    int files_;
    std::vector<std::string> folders_; // sorted
    std::vector<std::string> created_; // removed at the next round
    int filesChanged_ = 0;
    int foldersChanged_ = 0;
};
