// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "walk/ExclusionRules.h"
#include "walk/FolderTotals.h"
#include "walk/LinuxFolderEnumerator.h"

#include <algorithm>
#include <dirent.h>
#include <map>
#include <memory>
#include <QByteArray>
#include <QString>
#include <set>
#include <sys/stat.h>

// The folder totals a walk of `root` gives now, with `exclusions`.
inline std::shared_ptr<const FolderTotals> WalkedFolderTotals(const QByteArray& root,
                                                              const ExclusionRules& exclusions)
{
    LinuxFolderEnumerator enumerator;
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    scan.CountFolder(root, exclusions, total);
    return scan.FolderTotalsFound();
}

// The folders (below `root`, as FolderTotals::RelativePath gives them) that
// hold some but not all of the names in the tree of a file with several:
// the first name a walk meets may be another than the tracker's, and only
// these folders' bytes may differ for it. With them, the folders that hold
// one of its names themselves but not all.
inline std::set<QByteArray> FoldersSplittingLinks(const QByteArray& root)
{
    std::map<ino_t, std::vector<QByteArray>> names; // folder of each name
    std::vector<QByteArray> folders{QByteArray()};
    while (!folders.empty()) {
        const QByteArray folder = folders.back();
        folders.pop_back();
        const QByteArray path = folder.isEmpty() ? root : root + '/' + folder;
        DIR* dir = ::opendir(path.constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat st;
            if (::lstat((path + '/' + name).constData(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                folders.push_back(folder.isEmpty() ? name : folder + '/' + name);
            else if (st.st_nlink > 1)
                names[st.st_ino].push_back(folder);
        }
        ::closedir(dir);
    }
    std::set<QByteArray> split;
    for (const auto& [inode, where] : names) {
        std::map<QByteArray, size_t> under; // names under each folder
        for (const QByteArray& folder : where) {
            for (QByteArray at = folder;;
                 at.truncate(std::max<qsizetype>(at.lastIndexOf('/'), 0))) {
                ++under[at];
                if (at.isEmpty())
                    break;
            }
        }
        for (const auto& [folder, count] : under) {
            if (count < where.size())
                split.insert(folder);
        }
        // A folder holding one name itself and another below has the
        // file's bytes in its whole, but perhaps not among its own.
        for (const QByteArray& folder : where) {
            if (size_t(std::count(where.begin(), where.end(), folder)) < where.size())
                split.insert(folder);
        }
    }
    return split;
}

// The first difference between two sets of folder totals of the tree at
// `root`, folder by folder and path by path; empty when there is none. The
// bytes of the folders in `split` are not compared (their entries and marks
// are).
inline QString FolderTotalsDiffer(const FolderTotals& tracked, const FolderTotals& walked,
                                  const std::set<QByteArray>& split = {})
{
    if (tracked.Count() != walked.Count())
        return QStringLiteral("%1 folders tracked, %2 walked")
            .arg(tracked.Count())
            .arg(walked.Count());
    std::map<QByteArray, FolderTotals::Index> byPath;
    for (FolderTotals::Index i = 0; i < tracked.Count(); ++i)
        byPath[tracked.RelativePath(i)] = i;
    for (FolderTotals::Index w = 0; w < walked.Count(); ++w) {
        const QByteArray path = walked.RelativePath(w);
        const auto found = byPath.find(path);
        if (found == byPath.end())
            return QStringLiteral("'%1' walked, not tracked").arg(QString::fromUtf8(path));
        const FolderTotals::Index t = found->second;
        const auto figures = [&](const FolderTotals& set, FolderTotals::Index i, bool bytes) {
            return QStringLiteral("%1 bytes, %2 on disk, %3 own, %4 entries, marks %5")
                .arg(bytes ? set.Bytes(i) : -1)
                .arg(bytes ? set.Allocated(i) : -1)
                .arg(bytes ? set.OwnBytes(i) : -1)
                .arg(set.Entries(i))
                .arg(set.Marks(i));
        };
        const bool bytes = split.count(path) == 0;
        const QString a = figures(tracked, t, bytes);
        const QString b = figures(walked, w, bytes);
        if (a != b)
            return QStringLiteral("'%1': tracked %2; walked %3").arg(QString::fromUtf8(path), a, b);
        const FolderTotals::Index parent = tracked.Parent(t);
        if ((parent == FolderTotals::NoFolder) != (walked.Parent(w) == FolderTotals::NoFolder) ||
            (parent != FolderTotals::NoFolder && parent >= t))
            return QStringLiteral("'%1': not after its parent").arg(QString::fromUtf8(path));
    }
    return {};
}
