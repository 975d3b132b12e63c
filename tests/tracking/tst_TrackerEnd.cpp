// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackingFixture.h"
#include "walk/ParallelFolderEnumerator.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <QDir>
#include <QtTest>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> watchesRemoved{0};

// `folders` folders under `root`, ten to a parent, each holding `files`
// files: the folders, `root` first.
QByteArrayList MakeTree(const QByteArray& root, int folders, int files)
{
    QByteArrayList made{root};
    for (int i = 0; made.size() <= folders; ++i) {
        const QByteArray folder = made[i / 10] + "/d" + QByteArray::number(made.size());
        if (::mkdir(folder.constData(), 0755) != 0)
            return {};
        for (int f = 0; f < files; ++f) {
            if (!AppendBytes(folder + "/f" + QByteArray::number(f), 10 + f))
                return {};
        }
        made << folder;
    }
    return made;
}

// The descriptors of this process that are inotify instances.
int InotifyDescriptors()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            QByteArray(target) == "anon_inode:inotify")
            ++count;
    }
    return count;
}

// Makes every folder but the first of `folders` report a change of its file
// `name`.
bool ChangeEach(const QByteArrayList& folders, const QByteArray& name)
{
    for (const QByteArray& folder : folders.mid(1)) {
        if (!AppendBytes(folder + "/" + name, 1))
            return false;
    }
    return true;
}

// Has `tracker` asked to stop at the second wait of an update, the update
// well under way, and that wait given up; `waits` counts them.
void StopAtSecondWait(ChangeTracker& tracker, int& waits)
{
    tracker.setWaitHandler([&tracker, &waits] {
        if (++waits == 2)
            tracker.RequestStop();
        return waits < 2;
    });
}

} // namespace

// The program's own inotify_rm_watch calls come here: the executable's
// definition goes before the C library's. Counted, then made as the
// library would.
extern "C" int inotify_rm_watch(int fd, int wd) __THROW
{
    ++watchesRemoved;
    return int(::syscall(SYS_inotify_rm_watch, fd, wd));
}

class TrackerEnd : public QObject
{
    Q_OBJECT

private slots:
    void init() { tree_.Make(); }
    void cleanup() { tree_.Remove(); }

    void endClosesTheDescriptor_data()
    {
        QTest::addColumn<int>("folders");
        QTest::newRow("the watched folder alone") << 0;
        QTest::newRow("two hundred folders") << 200;
    }

    // A tracker that ends drops its watches by closing its inotify
    // descriptor, all at once, not one inotify_rm_watch at a time.
    void endClosesTheDescriptor()
    {
        QFETCH(int, folders);
        QCOMPARE(MakeTree(tree_.path, folders, 1).size(), folders + 1);
        const int before = InotifyDescriptors();
        auto tracker = std::make_unique<ChangeTracker>();
        QCOMPARE(InotifyDescriptors(), before + 1);
        tracker->Track(tree_.path);
        QVERIFY(WaitUntilReady(*tracker, tree_.path));
        QCOMPARE(tracker->WatchesInUse(), size_t(folders + 1));

        watchesRemoved = 0;
        tracker.reset();
        QCOMPARE(watchesRemoved.load(), 0);
        QCOMPARE(InotifyDescriptors(), before);
    }

    // A tree that is dropped while the tracker runs gives its watches back
    // one by one, as it must: the descriptor stays for the other trees.
    void forgetRemovesTheTreesWatches()
    {
        const QByteArrayList folders = MakeTree(tree_.path, 30, 1);
        QCOMPARE(folders.size(), 31);
        const QByteArray other = tree_.base.path().toLocal8Bit() + "/other";
        QVERIFY(::mkdir(other.constData(), 0755) == 0);
        ChangeTracker tracker;
        tracker.Track(tree_.path);
        tracker.Track(other);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        QVERIFY(WaitUntilReady(tracker, other));
        QCOMPARE(tracker.WatchesInUse(), size_t(32));

        watchesRemoved = 0;
        tracker.Forget(tree_.path);
        QVERIFY(QTest::qWaitFor([&] { return tracker.WatchesInUse() == 1; }, 60000));
        QCOMPARE(watchesRemoved.load(), 31);
        QCOMPARE(tracker.Update(other), std::optional<qint64>(0));
    }

    // Asked to stop while it brings a tree up to date, the tracker's thread
    // leaves the rest of the update and ends.
    void stopEndsAnUpdateUnderWay()
    {
        constexpr int Folders = 3000;
        const QByteArrayList folders = MakeTree(tree_.path, Folders, 5);
        QCOMPARE(folders.size(), Folders + 1);
        ChangeTracker tracker;
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));

        // What a whole update of every folder costs.
        QVERIFY(ChangeEach(folders, "f0"));
        quint64 before = tracker.StatCalls();
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
        const quint64 whole = tracker.StatCalls() - before;
        QVERIFY(whole >= quint64(Folders));

        QVERIFY(ChangeEach(folders, "f1"));
        // Waits until the thread has taken the events in, so that the update
        // starts at once.
        tracker.setEventsLost(false);
        before = tracker.StatCalls();
        // The stop comes while the window waits for the second time, the
        // update well under way.
        int waits = 0;
        StopAtSecondWait(tracker, waits);
        QCOMPARE(tracker.UpdateCount(tree_.path), std::nullopt);
        QCOMPARE(waits, 2);
        QVERIFY(tracker.Stop(std::chrono::minutes(1)));
        const quint64 stopped = tracker.StatCalls() - before;
        QVERIFY2(stopped < whole / 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(stopped).arg(whole)));
    }

    // A folder without a watch is walked by the enumerator's workers: asked
    // to stop while the walk waits for a worker that does not come back
    // (a dead network volume), the tracker gives the wait up and ends.
    void stopEndsAWaitForTheEnumeratorsWorkers()
    {
        const QByteArray stuck = tree_.path + "/stuck";
        QVERIFY(::mkdir(stuck.constData(), 0755) == 0);
        QVERIFY(AppendBytes(stuck + "/file", 10));
        std::atomic<bool> armed{false};
        std::atomic<bool> released{false};
        const std::string stuckPath = stuck.toStdString();
        // With one watch, "stuck" is walked in full at every update.
        ChangeTracker tracker(1);
        tracker.setEnumeratorFactory(
            [&] {
                return std::make_unique<ParallelFolderEnumerator>(0, [&](const std::string& path) {
                    while (armed && !released && path == stuckPath)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            },
            1);
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));

        armed = true;
        int waits = 0;
        StopAtSecondWait(tracker, waits);
        QCOMPARE(tracker.UpdateCount(tree_.path), std::nullopt);
        const bool ended = tracker.Stop(std::chrono::seconds(20));
        released = true;
        QVERIFY(ended);
    }

private:
    WatchedTree tree_;
};

QTEST_GUILESS_MAIN(TrackerEnd)
#include "tst_TrackerEnd.moc"
