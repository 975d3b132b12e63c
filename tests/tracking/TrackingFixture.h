// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/ChangeTracker.h"
#include "walk/ExclusionRules.h"
#include "walk/LinuxFolderEnumerator.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// What a full walk of the tree at `root` adds up to: the truth every
// tracked total is checked against. -1 when the folder cannot be walked.
inline qint64 ReferenceTotal(const QByteArray& root)
{
    LinuxFolderEnumerator walk;
    if (walk.OpenRoot(root) != FolderEnumerator::RootOpening::Opened)
        return -1;
    qint64 total = 0;
    int depth = 1;
    FolderEntry entry;
    while (depth > 0) {
        if (!walk.Next(entry)) {
            walk.Close();
            --depth;
        } else if (!entry.isDirectory) {
            total += entry.size;
        } else if (entry.name != "." && entry.name != ".." &&
                   walk.OpenChild(entry.name) == FolderEnumerator::ChildOpening::Opened) {
            ++depth;
        }
    }
    return total;
}

// What a full walk of the tree at `root` with `exclusions` finds, written
// apart from the program's walks: the total, the entries, the folders it
// cannot read (or reads in part), and the space on disk counted as
// `du -s -B1 -x` counts it (DuAllocated checks that). Links are not
// followed, other volumes not entered, a file with several names counted
// once.
class ReferenceWalk
{
public:
    struct Found
    {
        qint64 total = 0;
        quint64 entries = 0;
        qint64 allocated = 0;
        quint32 unreadable = 0;
        bool operator==(const Found&) const = default;
    };

    // Nothing when the watched folder cannot be opened.
    static std::optional<Found> Of(const QByteArray& root, const ExclusionRules& exclusions = {})
    {
        const int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            return std::nullopt;
        }
        ReferenceWalk walk(st.st_dev, exclusions);
        walk.found_.allocated = Blocks(st);
        walk.Folder(fd, std::string());
        return walk.found_;
    }

    static QByteArray Describe(const std::optional<Found>& found)
    {
        if (!found)
            return "nothing";
        return "total " + QByteArray::number(found->total) + ", entries " +
               QByteArray::number(found->entries) + ", allocated " +
               QByteArray::number(found->allocated) + ", unreadable " +
               QByteArray::number(found->unreadable);
    }

    static std::optional<Found> Of(const std::optional<ChangeTracker::Count>& count)
    {
        if (!count)
            return std::nullopt;
        return Found{count->total, count->findings.entries, count->findings.allocated,
                     count->findings.unreadableFolders};
    }

private:
    ReferenceWalk(dev_t device, const ExclusionRules& exclusions)
        : device_(device), exclusions_(exclusions)
    {}

    static qint64 Blocks(const struct stat& st) { return qint64(st.st_blocks) * 512; }

    static std::string Join(const std::string& relative, const char* name)
    {
        return relative.empty() ? std::string(name) : relative + '/' + name;
    }

    // Reads the open folder `fd` (closing it), at `relative` below the root.
    void Folder(int fd, const std::string& relative)
    {
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            ++found_.unreadable;
            return;
        }
        bool partial = false;
        std::vector<std::string> folders;
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const std::string path = Join(relative, name);
            if (entry->d_type == DT_DIR) {
                if (!exclusions_.Excludes(path, true)) {
                    ++found_.entries;
                    folders.push_back(name);
                }
                continue;
            }
            struct stat st;
            if (::fstatat(::dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT && !exclusions_.Excludes(path, false)) {
                    ++found_.entries;
                    partial = true;
                }
                continue;
            }
            if (exclusions_.Excludes(path, S_ISDIR(st.st_mode)))
                continue;
            ++found_.entries;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(name);
                continue;
            }
            if (st.st_nlink > 1 && !linked_.insert(st.st_ino).second)
                continue;
            found_.total += st.st_size;
            found_.allocated += Blocks(st);
        }
        if (partial)
            ++found_.unreadable;
        const int parent = ::dirfd(listing);
        for (const std::string& name : folders) {
            const int child =
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (child < 0) {
                if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                    continue;
                ++found_.unreadable;
                // du counts the blocks of a folder it cannot read.
                if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    st.st_dev == device_)
                    found_.allocated += Blocks(st);
                continue;
            }
            if (::fstat(child, &st) != 0 || st.st_dev != device_) {
                ::close(child);
                continue;
            }
            found_.allocated += Blocks(st);
            Folder(child, Join(relative, name.c_str()));
        }
        ::closedir(listing);
    }

    dev_t device_;
    const ExclusionRules& exclusions_;
    std::set<ino_t> linked_;
    Found found_;
};

// What `du -s -B1 -x` reports for the folder at `path`, or -1.
inline qint64 DuAllocated(const QByteArray& path)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"),
                                    QStringLiteral("-x"), QString::fromLocal8Bit(path)});
    if (!du.waitForFinished(60000))
        return -1;
    bool ok = false;
    const qint64 total = du.readAllStandardOutput().split('\t').value(0).toLongLong(&ok);
    return ok ? total : -1;
}

// An update that also tells the entries, space and unreadable folders; when
// the tracker says "walk in full", the update once the tree is built again.
inline std::optional<ChangeTracker::Count> CountOrRebuilt(ChangeTracker& tracker,
                                                          const QByteArray& path, int& fellBack)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (std::optional<ChangeTracker::Count> count = tracker.UpdateCount(path))
            return count;
        ++fellBack;
        if (!QTest::qWaitFor([&] { return tracker.Ready(path); }, 60000))
            return std::nullopt;
    }
    return std::nullopt;
}

// Writes `size` bytes at the end of the file at `path`, creating it.
inline bool AppendBytes(const QByteArray& path, qint64 size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'x');
    const bool written = ::write(fd, bytes.constData(), size_t(size)) == ssize_t(size);
    ::close(fd);
    return written;
}

inline bool WaitUntilReady(const ChangeTracker& tracker, const QByteArray& path)
{
    return QTest::qWaitFor([&] { return tracker.Ready(path); }, 60000);
}

// An update; when the tracker says "walk in full" (it is building the tree
// anew), the update once the tree is built again. `fellBack` counts those.
inline std::optional<qint64> UpdateOrRebuilt(ChangeTracker& tracker, const QByteArray& path,
                                             int& fellBack)
{
    // A few times: a mount elsewhere on the machine (another test's) may
    // touch the tree while it waits.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (const std::optional<qint64> total = tracker.Update(path))
            return total;
        ++fellBack;
        if (!WaitUntilReady(tracker, path))
            return std::nullopt;
    }
    return std::nullopt;
}

// A folder "watched" in a temporary folder: made in a test's init(), emptied
// in its cleanup(), so each test starts on an empty tree.
struct WatchedTree
{
    // Fails the test when the folder cannot be made.
    void Make()
    {
        QVERIFY(base.isValid());
        path = base.path().toLocal8Bit() + "/watched";
        QVERIFY(::mkdir(path.constData(), 0755) == 0);
    }

    void Remove() { QDir(QString::fromLocal8Bit(path)).removeRecursively(); }

    QTemporaryDir base;
    QByteArray path;
};
