// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderListModel.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <QCollator>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives the path itself last: "/home/user" becomes "/", "/home" and "/home/user". It expects a
// cleaned path, as a trailing slash would yield the last folder twice.
QList<QByteArray> AncestorsOf(const QByteArray& path)
{
    QList<QByteArray> ancestors{QByteArrayLiteral("/")};
    // The search starts after the leading slash, since the root is already in the list.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ancestors.append(path.left(slash));
    if (path != "/")
        ancestors.append(path);
    return ancestors;
}

// The names of the subfolders of `path`, links to folders included; nothing
// when it cannot be read.
std::optional<QList<QByteArray>> SubfoldersOf(const QByteArray& path)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return std::nullopt;
    // The descriptor belongs to `dir` and is closed with it, so it must not be closed separately.
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report a type, and a link's own type says nothing of its
        // target. fstatat without flags follows the link; a broken one fails and is left out.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            isFolder = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder)
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Numbers inside names compare by value and case is ignored, so "Disc 2" comes before "disc 10".
void SortLikeAFileManager(QList<QByteArray>& names)
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One sort key per name: comparing keys is far cheaper than collating
    // names pair by pair, which counts with a hundred thousand folders.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(names.size()));
    // Each key carries the index of its name, so that the raw bytes can be fetched in sorted order
    // afterwards; the decoded text serves only for comparing.
    for (qsizetype i = 0; i < names.size(); ++i)
        keys.emplace_back(collator.sortKey(QFile::decodeName(names[i])), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    QList<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const auto& key : keys)
        sorted.append(names[key.second]);
    names.swap(sorted);
}

} // namespace

FolderListModel::FolderListModel(QObject* parent) : QAbstractListModel(parent) {}

bool FolderListModel::Open(const QByteArray& path)
{
    const QByteArray clean = FileSystem::CleanPath(path);
    // The folder is read before the reset begins, so a failure leaves the model on the folder it
    // had.
    std::optional<QList<QByteArray>> subfolders = SubfoldersOf(clean);
    if (!subfolders)
        return false;
    SortLikeAFileManager(*subfolders);
    beginResetModel();
    openPath_ = clean;
    ancestors_ = AncestorsOf(clean);
    children_ = std::move(*subfolders);
    endResetModel();
    return true;
}

// Rows run through the ancestors first, then the subfolders. With "/home/user" open, rows 0 to 2
// are ancestors and row 3 is children_[0]. The row is not checked here, so callers must pass one
// below rowCount().
QByteArray FolderListModel::PathAt(int row) const
{
    if (row < ancestors_.size())
        return ancestors_[row];
    const QByteArray& name = children_[row - ancestors_.size()];
    // The root already ends in a slash; adding another would give "//name".
    return openPath_ == "/" ? '/' + name : openPath_ + '/' + name;
}

void FolderListModel::setIcons(const QIcon& open, const QIcon& closed)
{
    openIcon_ = open;
    closedIcon_ = closed;
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is an entry, and entries have no children of their own. The
    // tree look comes from DepthRole alone.
    return parent.isValid() ? 0 : int(ancestors_.size() + children_.size());
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row();
    const bool ancestor = row < ancestors_.size();
    switch (role) {
    case Qt::DisplayRole: {
        // The root has no text after its last slash, so the code below would show an empty row.
        if (row == 0)
            return QStringLiteral("/");
        const QByteArray path = PathAt(row);
        return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    }
    case Qt::DecorationRole:
        return ancestor ? openIcon_ : closedIcon_;
    case DepthRole:
        // An ancestor's row is also its depth, while the subfolders share the next one: with
        // "/home/user" open, the ancestors have depths 0 to 2 and each subfolder 3.
        return ancestor ? row : int(ancestors_.size());
    case PathRole:
        return PathAt(row);
    default:
        return {};
    }
}
