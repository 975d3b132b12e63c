// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"

#include <fcntl.h>
#include <optional>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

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
