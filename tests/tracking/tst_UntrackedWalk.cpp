// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FolderTotalsCheck.h"
#include "TrackingFixture.h"
#include "walk/ParallelFolderEnumerator.h"

#include <atomic>
#include <memory>
#include <QDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A parallel enumerator that, once armed, puts another folder in the place
// of `target` right after or right before its opening, as a user's rename
// may at any moment.
class ReplacingEnumerator : public FolderEnumerator
{
public:
    struct Plan
    {
        QByteArray target;
        QByteArray movedTo;
        bool afterOpening = true;
        std::atomic<bool> armed{false};
    };

    explicit ReplacingEnumerator(Plan& plan) : plan_(plan) {}

    RootOpening OpenRoot(const QByteArray& path, const ExclusionRules& exclusions) override
    {
        const bool replace = path == plan_.target && plan_.armed.load();
        if (replace && !plan_.afterOpening)
            Replace();
        const RootOpening opening = inner_.OpenRoot(path, exclusions);
        if (replace && plan_.afterOpening)
            Replace();
        return opening;
    }
    ChildOpening OpenChild(QByteArrayView name) override { return inner_.OpenChild(name); }
    qint64 FolderAllocated() const override { return inner_.FolderAllocated(); }
    bool Next(FolderEntry& entry) override { return inner_.Next(entry); }
    bool ReadFailed() const override { return inner_.ReadFailed(); }
    QByteArray TopPath() const override { return inner_.TopPath(); }
    void Close() override { inner_.Close(); }
    void setWaitHandler(WaitHandler handler) override { inner_.setWaitHandler(std::move(handler)); }
    void Expect(const QList<WatchedRoot>& roots) override { inner_.Expect(roots); }

private:
    void Replace()
    {
        plan_.armed = false;
        if (::rename(plan_.target.constData(), plan_.movedTo.constData()) != 0 ||
            ::mkdir(plan_.target.constData(), 0755) != 0 ||
            !AppendBytes(plan_.target + "/new", 777))
            qFatal("the folder could not be replaced");
    }

    Plan& plan_;
    ParallelFolderEnumerator inner_;
};

bool Link(const QByteArray& from, const QByteArray& to)
{
    return ::link(from.constData(), to.constData()) == 0;
}

} // namespace

// The folders without a watch are walked by the count's parallel enumerator,
// and the totals stay a full walk's.
class UntrackedWalk : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        tree_.Make();
        qputenv("BYTETALLY_ENUMERATION", "parallel");
    }
    void cleanup()
    {
        qunsetenv("BYTETALLY_ENUMERATION");
        for (const char* closed : {"/s4/closed", "/w20/closed"})
            QFile::setPermissions(QString::fromLocal8Bit(tree_.path + closed),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
        tree_.Remove();
    }

    void walkedByTheEnumerator_data();
    void walkedByTheEnumerator();
    void folderReplacedUnderItsName_data();
    void folderReplacedUnderItsName();
    void smallFoldersReadByTheWorkers_data();
    void smallFoldersReadByTheWorkers();

private:
    // Two big folders that take the watches past the watched one, and small
    // ones walked in full, with subfolders.
    void MakeTree();
    void CompareWithWalk(const std::optional<ChangeTracker::Count>& count);

    WatchedTree tree_;
    QByteArrayList unreadable_;
};

void UntrackedWalk::MakeTree()
{
    for (const QByteArray name : {"big1", "s1", "s2", "big2", "s3", "s4"}) {
        const QByteArray folder = tree_.path + '/' + name;
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const int files = name.startsWith("big") ? 40 : 3;
        for (int i = 0; i < files; ++i)
            QVERIFY(AppendBytes(folder + "/f" + QByteArray::number(i), 10 + i));
        if (name.startsWith("s")) {
            QVERIFY(::mkdir((folder + "/deeper").constData(), 0755) == 0);
            QVERIFY(AppendBytes(folder + "/deeper/d", 5000));
        }
    }
    // Across a watched and an untracked folder, across two untracked ones,
    // and twice in one untracked subtree.
    QVERIFY(Link(tree_.path + "/big1/f3", tree_.path + "/s1/big1-f3"));
    QVERIFY(Link(tree_.path + "/s1/f1", tree_.path + "/s2/s1-f1"));
    QVERIFY(Link(tree_.path + "/s2/deeper/d", tree_.path + "/s2/d-again"));
    QVERIFY(Link(tree_.path + "/s3/f0", tree_.path + "/s3/deeper/f0-again"));
    QVERIFY(Link(tree_.path + "/s3/f0", tree_.path + "/s1/deeper/s3-f0"));
    unreadable_.clear();
    if (::geteuid() != 0) {
        const QByteArray closed = tree_.path + "/s4/closed";
        QVERIFY(::mkdir(closed.constData(), 0755) == 0);
        QVERIFY(AppendBytes(closed + "/hidden", 900));
        QVERIFY(::chmod(closed.constData(), 0) == 0);
        unreadable_ << closed;
    }
}

void UntrackedWalk::CompareWithWalk(const std::optional<ChangeTracker::Count>& count)
{
    QVERIFY(count);
    QCOMPARE(ReferenceWalk::Describe(ReferenceWalk::Of(count)),
             ReferenceWalk::Describe(ReferenceWalk::Of(tree_.path)));
    QCOMPARE(count->findings.firstUnreadable, unreadable_);
    // Every folder's totals too, those inside the untracked folders among
    // them.
    QVERIFY(count->folders);
    const std::shared_ptr<const FolderTotals> walked = WalkedFolderTotals(tree_.path, {});
    QVERIFY(walked);
    QVERIFY(walked->Find("s1/deeper") != FolderTotals::NoFolder ||
            walked->Find("w10/deeper") != FolderTotals::NoFolder);
    const QString differs =
        FolderTotalsDiffer(*count->folders, *walked, FoldersSplittingLinks(tree_.path));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

void UntrackedWalk::walkedByTheEnumerator_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("unchanged") << false;
    QTest::newRow("changed") << true;
}

void UntrackedWalk::walkedByTheEnumerator()
{
    QFETCH(bool, changed);
    MakeTree();
    // The watched folder and the two big ones; each small folder is given to
    // the enumerator once its first walk has found it holds any entries.
    ChangeTracker tracker(3);
    tracker.setEnumeratorFactory([] { return CreateFolderEnumerator(); }, 1);
    tracker.Track(tree_.path);
    QVERIFY(WaitUntilReady(tracker, tree_.path));
    QCOMPARE(tracker.WatchesInUse(), size_t(3));

    int fellBack = 0;
    const std::optional<ChangeTracker::Count> first = CountOrRebuilt(tracker, tree_.path, fellBack);
    CompareWithWalk(first);
    if (changed) {
        QVERIFY(AppendBytes(tree_.path + "/s1/f0", 4000));
        QVERIFY(AppendBytes(tree_.path + "/big2/new", 70));
        QVERIFY(Link(tree_.path + "/s2/f2", tree_.path + "/s3/s2-f2"));
        QVERIFY(Link(tree_.path + "/big2/f5", tree_.path + "/s2/deeper/big2-f5"));
        QVERIFY(::unlink((tree_.path + "/s1/big1-f3").constData()) == 0);
        QVERIFY(::unlink((tree_.path + "/s3/f0").constData()) == 0);
        QVERIFY(AppendBytes(tree_.path + "/s1/deeper/s3-f0", 3000));
    }
    const quint64 before = tracker.UntrackedWalkedByEnumerator();
    const quint64 aloneBefore = tracker.UntrackedWalkedAlone();
    const std::optional<ChangeTracker::Count> second =
        CountOrRebuilt(tracker, tree_.path, fellBack);
    CompareWithWalk(second);
    QCOMPARE(fellBack, 0);
    // An update that changed nothing hands out the folder totals before it.
    QCOMPARE(second->folders == first->folders, !changed);
    // The four small folders, by the count's engine, none on the tracker's
    // own thread.
    QVERIFY(tracker.UntrackedWalkedByEnumerator() - before >= 4);
    QCOMPARE(tracker.UntrackedWalkedAlone(), aloneBefore);
}

void UntrackedWalk::folderReplacedUnderItsName_data()
{
    QTest::addColumn<bool>("afterOpening");
    QTest::newRow("before the opening") << false;
    QTest::newRow("after the opening") << true;
}

// The enumerator opens a folder by its path: another folder put under that
// name is not counted for the one the tracker holds, and the one that went
// is not counted at all.
void UntrackedWalk::folderReplacedUnderItsName()
{
    QFETCH(bool, afterOpening);
    MakeTree();
    ReplacingEnumerator::Plan plan;
    plan.target = tree_.path + "/s2";
    plan.movedTo = tree_.base.path().toLocal8Bit() + "/moved-away";
    plan.afterOpening = afterOpening;
    ChangeTracker tracker(3);
    tracker.setEnumeratorFactory([&plan] { return std::make_unique<ReplacingEnumerator>(plan); },
                                 1);
    tracker.Track(tree_.path);
    QVERIFY(WaitUntilReady(tracker, tree_.path));
    int fellBack = 0;
    CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));

    plan.armed = true;
    CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));
    QVERIFY(!plan.armed);
    QVERIFY(QDir(QString::fromLocal8Bit(plan.movedTo)).removeRecursively());
    CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));
    QVERIFY(tracker.UntrackedWalkedByEnumerator() > 0);
}

void UntrackedWalk::smallFoldersReadByTheWorkers_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("unchanged") << QString();
    QTest::newRow("a file grew") << QStringLiteral("grew");
    QTest::newRow("a file came") << QStringLiteral("came");
    QTest::newRow("a file went") << QStringLiteral("went");
    QTest::newRow("a folder went") << QStringLiteral("folder went");
    QTest::newRow("a folder replaced under its name") << QStringLiteral("replaced");
    QTest::newRow("a name linked from another folder") << QStringLiteral("linked");
}

// Many small folders without a watch are read by the tracker's workers, more
// than one of them, and what they find is what a walk finds, whatever
// changed since the last update.
void UntrackedWalk::smallFoldersReadByTheWorkers()
{
    QFETCH(QString, change);
    if (CountingThreads() < 2)
        QSKIP("the count reads on one thread here, and the tracker has no workers");
    constexpr int Folders = 400;
    for (int i = 0; i < Folders; ++i) {
        const QByteArray folder = tree_.path + "/w" + QByteArray::number(i);
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        for (int file = 0; file < 3; ++file)
            QVERIFY(AppendBytes(folder + "/f" + QByteArray::number(file), 100 * i + file));
        if (i % 10 == 0) {
            QVERIFY(::mkdir((folder + "/deeper").constData(), 0755) == 0);
            QVERIFY(AppendBytes(folder + "/deeper/d", 7 + i));
        }
    }
    QVERIFY(Link(tree_.path + "/w1/f1", tree_.path + "/w2/w1-f1"));
    unreadable_.clear();
    if (::geteuid() != 0) {
        const QByteArray closed = tree_.path + "/w20/closed";
        QVERIFY(::mkdir(closed.constData(), 0755) == 0);
        QVERIFY(AppendBytes(closed + "/hidden", 900));
        QVERIFY(::chmod(closed.constData(), 0) == 0);
        unreadable_ << closed;
    }
    // The watched folder alone has a watch.
    ChangeTracker tracker(1);
    tracker.Track(tree_.path);
    QVERIFY(WaitUntilReady(tracker, tree_.path));
    int fellBack = 0;
    const std::optional<ChangeTracker::Count> first = CountOrRebuilt(tracker, tree_.path, fellBack);
    CompareWithWalk(first);

    if (change == "grew") {
        QVERIFY(AppendBytes(tree_.path + "/w7/f2", 5000));
    } else if (change == "came") {
        QVERIFY(AppendBytes(tree_.path + "/w8/new", 321));
    } else if (change == "went") {
        QVERIFY(::unlink((tree_.path + "/w9/f0").constData()) == 0);
    } else if (change == "folder went") {
        QVERIFY(QDir(QString::fromLocal8Bit(tree_.path + "/w30")).removeRecursively());
    } else if (change == "replaced") {
        const QByteArray target = tree_.path + "/w40";
        QVERIFY(::rename(target.constData(), (tree_.base.path().toLocal8Bit() + "/away")) == 0);
        QVERIFY(::mkdir(target.constData(), 0755) == 0);
        QVERIFY(AppendBytes(target + "/other", 4321));
    } else if (change == "linked") {
        QVERIFY(Link(tree_.path + "/w5/f0", tree_.path + "/w6/w5-f0"));
    }
    const quint64 aloneBefore = tracker.UntrackedWalkedAlone();
    const quint64 byWorkersBefore = tracker.UntrackedWalkedByWorkers();
    const std::optional<ChangeTracker::Count> second =
        CountOrRebuilt(tracker, tree_.path, fellBack);
    CompareWithWalk(second);
    QCOMPARE(fellBack, 0);
    // An update that changed nothing hands out the folder totals before it.
    QCOMPARE(second->folders == first->folders, change.isEmpty());
    // A folder new to the tree is read where the tree meets it, as in a build.
    QCOMPARE(tracker.UntrackedWalkedAlone() - aloneBefore, quint64(change == "replaced" ? 1 : 0));
    QVERIFY(tracker.UntrackedWalkedByWorkers() - byWorkersBefore >= quint64(Folders - 1));
    // How the jobs fall on the workers is the scheduler's: a few more updates
    // on a loaded machine.
    for (int update = 0; update < 50 && tracker.UntrackedReadersUsed() < 2; ++update)
        CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));
    QVERIFY(tracker.UntrackedReadersUsed() >= 2);
}

QTEST_GUILESS_MAIN(UntrackedWalk)
#include "tst_UntrackedWalk.moc"
