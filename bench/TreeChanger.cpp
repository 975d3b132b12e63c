// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/TreeChanger.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Ten files to a folder: the shape of a round of a user's changes.
constexpr int FilesPerFolder = 10;
constexpr size_t AppendedBytes = 100;

} // namespace

TreeChanger::TreeChanger(std::string root, int files) : root_(std::move(root)), files_(files)
{
    // Folders only: their files are listed when a round picks them, so that
    // the list stays small beside what is measured.
    std::error_code error;
    folders_.push_back(root_);
    for (fs::recursive_directory_iterator
             it(root_, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (it->is_symlink(error) || !it->is_directory(error))
            continue;
        if (it->path().filename().string().rfind(CreatedPrefix, 0) == 0)
            it.disable_recursion_pending();
        else
            folders_.push_back(it->path().string());
    }
    std::sort(folders_.begin(), folders_.end());
}

std::vector<std::string> TreeChanger::FilesOf(const std::string& folder)
{
    // Files with several names are left out: appending to one name would
    // change the others too, and the round would change fewer files.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(CreatedPrefix, 0) == 0 || it->is_symlink(error) ||
            !it->is_regular_file(error) || it->hard_link_count(error) != 1)
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TreeChanger::~TreeChanger()
{
    RemoveCreated();
}

void TreeChanger::Change(int round)
{
    RemoveCreated();
    filesChanged_ = 0;
    foldersChanged_ = 0;
    const size_t count = folders_.size();
    if (count == 0)
        return;
    // Folders evenly spread over the tree, shifted by the round.
    const size_t wanted = size_t(std::max(1, (files_ + FilesPerFolder - 1) / FilesPerFolder));
    const size_t step = std::max<size_t>(1, count / wanted);
    std::vector<bool> used(count, false);
    size_t at = size_t(round) % count;
    for (size_t picked = 0; picked < count && filesChanged_ < files_; ++picked) {
        while (used[at])
            at = (at + 1) % count;
        used[at] = true;
        const std::vector<std::string> names = FilesOf(folders_[at]);
        const int take = std::min({int(names.size()), FilesPerFolder, files_ - filesChanged_});
        for (int i = 0; i < take; ++i)
            Append(folders_[at] + '/' + names[size_t(i)]);
        filesChanged_ += take;
        foldersChanged_ += take > 0 ? 1 : 0;
        at = (at + step) % count;
    }

    // A new folder with a subfolder, and new files in three other folders.
    const std::string name = CreatedPrefix + std::to_string(round);
    const std::string folder = folders_[(size_t(round) * 7 + count / 2) % count] + '/' + name;
    if (::mkdir(folder.c_str(), 0755) == 0) {
        created_.push_back(folder);
        for (int i = 0; i < 3; ++i)
            CreateFile(folder + "/file" + std::to_string(i), size_t(1000 * round + i));
        if (::mkdir((folder + "/sub").c_str(), 0755) == 0)
            CreateFile(folder + "/sub/file", 4096);
    }
    for (size_t i = 1; i <= 3; ++i) {
        const std::string file =
            folders_[(size_t(round) + i * count / 4) % count] + '/' + name + ".dat";
        CreateFile(file, 512 * i);
        created_.push_back(file);
    }
}

void TreeChanger::Append(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        std::perror(path.c_str());
        return;
    }
    const std::string bytes(AppendedBytes, 'x');
    if (::write(fd, bytes.data(), bytes.size()) < 0)
        std::perror(path.c_str());
    ::close(fd);
}

void TreeChanger::CreateFile(const std::string& path, size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return;
    }
    const std::string content(bytes, 'y');
    if (::write(fd, content.data(), content.size()) < 0)
        std::perror(path.c_str());
    ::close(fd);
}

void TreeChanger::RemoveCreated()
{
    for (const std::string& path : created_) {
        std::error_code error;
        fs::remove_all(path, error);
    }
    created_.clear();
}
