// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DeepChain.h"
#include "tracking/TreeReading.h"
#include "TrackingFixture.h"

#include <atomic>
#include <chrono>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree of `folders` folders under `root`, each with three subfolders
// until there are enough, and a file in each: the folders, `root` first.
QByteArrayList MakeTree(const QByteArray& root, int folders)
{
    QByteArrayList made{root};
    for (int i = 0; made.size() <= folders; ++i) {
        const QByteArray folder = made[i / 3] + "/f" + QByteArray::number(made.size());
        if (::mkdir(folder.constData(), 0755) != 0 || !AppendBytes(folder + "/file", 100 + i))
            return {};
        made << folder;
    }
    return made;
}

// A clock that moves only when the test moves it; the tracker's thread reads
// it.
class SteppedClock
{
public:
    ChangeTracker::TimePoint Now() const { return ChangeTracker::TimePoint(Since(ticks_.load())); }
    void Set(ChangeTracker::TimePoint at) { ticks_ = at.time_since_epoch().count(); }
    ChangeTracker::Clock Reader()
    {
        return [this] { return Now(); };
    }

private:
    using Since = ChangeTracker::TimePoint::duration;
    std::atomic<Since::rep> ticks_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

} // namespace

class TrackingFallbacks : public QObject
{
    Q_OBJECT

private slots:
    void init() { tree_.Make(); }
    void cleanup() { tree_.Remove(); }

    // Events lost to an overflowing queue: the tree is built again, and
    // meanwhile the folder is walked in full.
    void overflowBuildsTheTreeAgain()
    {
        const QByteArrayList folders = MakeTree(tree_.path, 10);
        QCOMPARE(folders.size(), 11);
        ChangeTracker tracker;
        QVERIFY(TrackedRight(tracker));

        tracker.setEventsLost(true);
        QVERIFY(AppendBytes(folders[1] + "/file", 5000));
        QVERIFY(::mkdir((folders[5] + "/new").constData(), 0755) == 0);
        QVERIFY(AppendBytes(folders[5] + "/new/file", 700));
        QVERIFY(::unlink((folders[9] + "/file").constData()) == 0);
        tracker.setEventsLost(false);
        // The seam does lose them: without the overflow the total is stale.
        const std::optional<qint64> stale = tracker.Update(tree_.path);
        QVERIFY(stale && *stale != ReferenceTotal(tree_.path));

        // The tree may be built again before the next update arrives; only
        // the total after it is sure.
        tracker.ReportOverflow();
        int fellBack = 0;
        QCOMPARE(UpdateOrRebuilt(tracker, tree_.path, fellBack),
                 std::optional<qint64>(ReferenceTotal(tree_.path)));
    }

    // Past the budget, folders get no watch and are walked in full at every
    // update; the rest stays incremental, and the totals stay right.
    void exhaustedBudgetKeepsTotalsRight()
    {
        const QByteArrayList folders = MakeTree(tree_.path, 20);
        QCOMPARE(folders.size(), 21);
        ChangeTracker tracker(3);
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        QCOMPARE(tracker.WatchesInUse(), size_t(3));
        int fellBack = 0;
        for (int i = 1; i <= 20; ++i) {
            const QByteArray& folder = folders[i];
            QVERIFY(AppendBytes(folder + "/file", i * 10));
            QVERIFY(AppendBytes(folder + "/more", i));
            if (i % 4 == 0 || i % 5 == 0)
                QVERIFY(::mkdir((folder + "/sub").constData(), 0755) == 0);
            if (i % 5 == 0)
                QVERIFY(AppendBytes(folder + "/sub/deep", 33));
            if (i % 7 == 0)
                QVERIFY(::link((folder + "/file").constData(),
                               (folders[1] + "/link" + QByteArray::number(i)).constData()) == 0);
            QCOMPARE(UpdateOrRebuilt(tracker, tree_.path, fellBack),
                     std::optional<qint64>(ReferenceTotal(tree_.path)));
        }
        // Incremental all the same (a mount elsewhere on the machine may
        // cause a rebuild now and then).
        QVERIFY(fellBack <= 2);
    }

    // Past the budget, the watches go to the folders that hold the most
    // entries, wherever the build meets them: an unchanged update then walks
    // the small folders only. Changed, with names of one file in a watched
    // and in an unwatched folder, the totals are still a full walk's.
    void budgetGoesToTheBiggestFolders()
    {
        constexpr int SmallFiles = 2;
        constexpr int BigFiles = 60;
        // The big ones in the middle: met neither first nor last.
        const QByteArrayList names{"s1", "s2", "s3", "big1", "s4", "s5", "big2", "s6"};
        int smallFolders = 0;
        for (const QByteArray& name : names) {
            const QByteArray folder = tree_.path + '/' + name;
            QVERIFY(::mkdir(folder.constData(), 0755) == 0);
            const bool big = name.startsWith("big");
            smallFolders += big ? 0 : 1;
            for (int i = 0; i < (big ? BigFiles : SmallFiles); ++i)
                QVERIFY(AppendBytes(folder + "/f" + QByteArray::number(i), 10 + i));
        }
        // The watched folder and two more.
        ChangeTracker tracker(3);
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        QCOMPARE(tracker.WatchesInUse(), size_t(3));

        int fellBack = 0;
        quint64 before = tracker.StatCalls();
        std::optional<ChangeTracker::Count> count = CountOrRebuilt(tracker, tree_.path, fellBack);
        const quint64 calls = tracker.StatCalls() - before;
        QCOMPARE(ReferenceWalk::Describe(ReferenceWalk::Of(count)),
                 ReferenceWalk::Describe(ReferenceWalk::Of(tree_.path)));
        QVERIFY2(fellBack > 0 || calls <= quint64(smallFolders * SmallFiles),
                 qPrintable(QStringLiteral("%1 fstatat calls").arg(calls)));

        QVERIFY(AppendBytes(tree_.path + "/s1/f0", 500));
        QVERIFY(AppendBytes(tree_.path + "/big1/new", 70));
        QVERIFY(::link((tree_.path + "/s2/f1").constData(),
                       (tree_.path + "/big2/linked").constData()) == 0);
        QVERIFY(::link((tree_.path + "/big1/f3").constData(),
                       (tree_.path + "/s3/linked").constData()) == 0);
        count = CountOrRebuilt(tracker, tree_.path, fellBack);
        QCOMPARE(ReferenceWalk::Describe(ReferenceWalk::Of(count)),
                 ReferenceWalk::Describe(ReferenceWalk::Of(tree_.path)));
        QVERIFY(fellBack <= 1);
    }

    // A volume mounted inside the tree is passed over, as a walk passes it
    // over; once it is unmounted, what lies under it counts again.
    void mountInsideTheTree()
    {
        const QByteArray mountPoint = tree_.path + "/sub/mnt";
        QVERIFY(::mkdir((tree_.path + "/sub").constData(), 0755) == 0);
        QVERIFY(::mkdir(mountPoint.constData(), 0755) == 0);
        QVERIFY(AppendBytes(mountPoint + "/under", 1234));
        QVERIFY(AppendBytes(tree_.path + "/sub/beside", 99));
        ChangeTracker tracker;
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        int fellBack = 0;
        QCOMPARE(UpdateOrRebuilt(tracker, tree_.path, fellBack), std::optional<qint64>(1234 + 99));

        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("mounting is refused here");
        const bool written = AppendBytes(mountPoint + "/on-the-mount", 5000);
        const std::optional<qint64> mounted = UpdateOrRebuilt(tracker, tree_.path, fellBack);
        const qint64 walkedMounted = ReferenceTotal(tree_.path);
        const bool unmounted = ::umount(mountPoint.constData()) == 0;
        QVERIFY(written && unmounted);
        QCOMPARE(walkedMounted, qint64(99));
        QCOMPARE(mounted, std::optional<qint64>(walkedMounted));

        QVERIFY(AppendBytes(mountPoint + "/under", 1));
        QCOMPARE(UpdateOrRebuilt(tracker, tree_.path, fellBack),
                 std::optional<qint64>(ReferenceTotal(tree_.path)));
        QCOMPARE(ReferenceTotal(tree_.path), qint64(1235 + 99));
    }

    // One file growing in a large folder costs a few fstatat calls, not one
    // per entry of the folder.
    void largeFolderReadsOnlyWhatChanged()
    {
        constexpr int Files = 20000;
        const QByteArray large = tree_.path + "/large";
        QVERIFY(::mkdir(large.constData(), 0755) == 0);
        for (int i = 0; i < Files; ++i)
            QVERIFY(AppendBytes(large + "/f" + QByteArray::number(i), i % 17));
        ChangeTracker tracker;
        QVERIFY(TrackedRight(tracker));

        const auto checkCheap = [&](const char* what) {
            const quint64 before = tracker.StatCalls();
            QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
            const quint64 calls = tracker.StatCalls() - before;
            QVERIFY2(
                calls <= 4,
                qPrintable(
                    QStringLiteral("%1: %2 fstatat calls").arg(QLatin1String(what)).arg(calls)));
        };
        QVERIFY(AppendBytes(large + "/f123", 100000));
        checkCheap("one file grown");
        QVERIFY(AppendBytes(large + "/new", 77));
        checkCheap("one file made");
        QVERIFY(::rename((large + "/f5").constData(), (large + "/g5").constData()) == 0);
        checkCheap("one file renamed");
        QVERIFY(::unlink((large + "/f6").constData()) == 0);
        checkCheap("one file deleted");
        QVERIFY(::mkdir((large + "/sub").constData(), 0755) == 0);
        QVERIFY(AppendBytes(large + "/sub/x", 5));
        checkCheap("one folder made");
    }

    // A subfolder that goes away costs its parent one more reading, not one
    // of every folder beside it: the parent's descriptor stays open while the
    // rest of its names are checked.
    void droppedFolderLeavesItsSiblingsFollowed_data()
    {
        QTest::addColumn<int>("files");
        QTest::newRow("small folder, read whole") << 3;
        QTest::newRow("large folder, read by names") << 3000;
    }

    void droppedFolderLeavesItsSiblingsFollowed()
    {
        QFETCH(int, files);
        constexpr int SiblingFiles = 300;
        const QByteArray parent = tree_.path + "/parent";
        QVERIFY(::mkdir(parent.constData(), 0755) == 0);
        for (int i = 0; i < files; ++i)
            QVERIFY(AppendBytes(parent + "/f" + QByteArray::number(i), 1 + i % 7));
        for (const char* name : {"/gone", "/sibling1", "/sibling2"}) {
            QVERIFY(::mkdir((parent + name).constData(), 0755) == 0);
            for (int i = 0; i < SiblingFiles; ++i)
                QVERIFY(AppendBytes(parent + name + "/s" + QByteArray::number(i), 3));
        }
        ChangeTracker tracker;
        QVERIFY(TrackedRight(tracker));

        QVERIFY(QDir(QString::fromLocal8Bit(parent + "/gone")).removeRecursively());
        // Names of the parent read after the one that went, in whatever
        // order its set of changed names holds them.
        for (int i = 0; i < 20; ++i)
            QVERIFY(AppendBytes(parent + "/f" + QByteArray::number(i), 50));
        quint64 before = tracker.StatCalls();
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
        const quint64 dropCalls = tracker.StatCalls() - before;
        QVERIFY2(dropCalls < quint64(files + SiblingFiles),
                 qPrintable(QStringLiteral("%1 fstatat calls").arg(dropCalls)));

        // Still followed, the parent and the folders beside the one gone: a
        // change in one sibling reads that sibling only.
        QVERIFY(AppendBytes(parent + "/sibling2/s7", 1000));
        QVERIFY(AppendBytes(parent + "/f1", 1000));
        before = tracker.StatCalls();
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
        const quint64 laterCalls = tracker.StatCalls() - before;
        QVERIFY2(laterCalls < quint64(2 * SiblingFiles),
                 qPrintable(QStringLiteral("%1 fstatat calls").arg(laterCalls)));
    }

    // A file whose names all lie in the tree is written to through a watched
    // folder, so an unchanged tree costs no look at it; one with a name
    // outside is looked at every time, and a write through that name counts.
    void filesWithSeveralNamesAreLookedAtOnlyWithNamesOutside()
    {
        QTemporaryDir outside;
        const QByteArray outsideName = outside.path().toLocal8Bit() + "/out";
        QVERIFY(::mkdir((tree_.path + "/a").constData(), 0755) == 0);
        QVERIFY(::mkdir((tree_.path + "/b").constData(), 0755) == 0);
        for (int i = 0; i < 10; ++i) {
            const QByteArray name = "/f" + QByteArray::number(i);
            QVERIFY(AppendBytes(tree_.path + "/a" + name, 10 + i));
            QVERIFY(::link((tree_.path + "/a" + name).constData(),
                           (tree_.path + "/b" + name).constData()) == 0);
        }
        QVERIFY(AppendBytes(tree_.path + "/shared", 5));
        QVERIFY(::link((tree_.path + "/shared").constData(), outsideName.constData()) == 0);
        ChangeTracker tracker;
        QVERIFY(TrackedRight(tracker));

        quint64 before = tracker.StatCalls();
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
        QCOMPARE(tracker.StatCalls() - before, quint64(1));

        QVERIFY(AppendBytes(outsideName, 1000));
        before = tracker.StatCalls();
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));
        QCOMPARE(tracker.StatCalls() - before, quint64(1));
    }

    // Count now: what the user presses when in doubt is a full walk. A
    // change the tracker never heard of is in the total after it. (A small
    // tree may be built again before the next update arrives, so only the
    // moment right after is sure to be "not ready".)
    void invalidateWalksInFull()
    {
        const QByteArrayList folders = MakeTree(tree_.path, 3);
        QCOMPARE(folders.size(), 4);
        ChangeTracker tracker;
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        int fellBack = 0;
        QVERIFY(UpdateOrRebuilt(tracker, tree_.path, fellBack).has_value());
        tracker.setEventsLost(true);
        QVERIFY(AppendBytes(folders.last() + "/unheard", 4321));
        tracker.setEventsLost(false);
        const qint64 reference = ReferenceTotal(tree_.path);
        QVERIFY(tracker.Update(tree_.path) != std::optional<qint64>(reference));
        tracker.Invalidate(tree_.path);
        QVERIFY(!tracker.Ready(tree_.path));
        QCOMPARE(UpdateOrRebuilt(tracker, tree_.path, fellBack), std::optional<qint64>(reference));
    }

    // A build that fails is tried again a minute later, then two, four ...
    // minutes later while it keeps failing, never more than an hour; a
    // build that succeeds starts the count afresh. The tracker's clock is
    // the test's, stepped; each step is followed by a request, as a pass
    // would send one, so that the tracker looks at it.
    void failedBuildIsRetriedSoonThenLessOften()
    {
        // With one watch, the folders under the watched one are walked in
        // full, and a chain deeper than the tracker walks fails every build.
        QVERIFY(AppendBytes(tree_.path + "/file", 10));
        const QString chain = QString::fromLocal8Bit(tree_.path + "/chain");
        QVERIFY(QDir().mkdir(chain));
        const int tooDeep = int(TreeReading::MaxDepth) + 10;
        QVERIFY(DeepChain::Make(chain, tooDeep, 1));
        SteppedClock clock;
        ChangeTracker tracker(1, clock.Reader());
        using std::chrono::minutes;
        const auto failedWith = [&](ChangeTracker::TimePoint retryAt) {
            return QTest::qWaitFor([&] { return tracker.RetryAt(tree_.path) == retryAt; }, 60000);
        };
        tracker.Track(tree_.path);
        QVERIFY(failedWith(clock.Now() + minutes(1)));
        QVERIFY(!tracker.Ready(tree_.path));

        for (const int wait : {2, 4, 8, 16, 32, 60, 60}) {
            const ChangeTracker::TimePoint due = *tracker.RetryAt(tree_.path);
            // Not a moment early. The tracker looks at the clock after each
            // batch of requests: the one with the first update is over once
            // a second update is answered.
            clock.Set(due - std::chrono::seconds(1));
            tracker.Track(tree_.path);
            QCOMPARE(tracker.Update(tree_.path), std::nullopt);
            QCOMPARE(tracker.Update(tree_.path), std::nullopt);
            QCOMPARE(tracker.RetryAt(tree_.path), std::optional(due));
            clock.Set(due);
            tracker.Track(tree_.path);
            QVERIFY2(failedWith(due + minutes(wait)), qPrintable(QString::number(wait)));
        }

        // What made it fail is gone: the next retry builds the tree.
        DeepChain::Remove(chain);
        clock.Set(*tracker.RetryAt(tree_.path));
        tracker.Track(tree_.path);
        QVERIFY(WaitUntilReady(tracker, tree_.path));
        QCOMPARE(tracker.RetryAt(tree_.path), std::nullopt);
        QCOMPARE(tracker.Update(tree_.path), std::optional<qint64>(ReferenceTotal(tree_.path)));

        // Failing again, it is tried again a minute later.
        QVERIFY(DeepChain::Make(chain, tooDeep, 1));
        QCOMPARE(tracker.Update(tree_.path), std::nullopt);
        QVERIFY(failedWith(clock.Now() + minutes(1)));
    }

    // A folder the tracker was never asked for is always walked in full.
    void untrackedFolderWalksInFull()
    {
        ChangeTracker tracker;
        QCOMPARE(tracker.Update(tree_.path), std::nullopt);
    }

private:
    // Builds the tree of the watched folder and checks the first update
    // against a full walk.
    bool TrackedRight(ChangeTracker& tracker) const
    {
        tracker.Track(tree_.path);
        if (!WaitUntilReady(tracker, tree_.path))
            return false;
        int fellBack = 0;
        return UpdateOrRebuilt(tracker, tree_.path, fellBack) ==
               std::optional<qint64>(ReferenceTotal(tree_.path));
    }

    WatchedTree tree_;
};

QTEST_GUILESS_MAIN(TrackingFallbacks)
#include "tst_TrackingFallbacks.moc"
