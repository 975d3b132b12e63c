// SPDX-License-Identifier: GPL-3.0-or-later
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
        QFile::setPermissions(QString::fromLocal8Bit(tree_.path + "/s4/closed"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        tree_.Remove();
    }

    void walkedByTheEnumerator_data();
    void walkedByTheEnumerator();
    void folderReplacedUnderItsName_data();
    void folderReplacedUnderItsName();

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
    CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));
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
    CompareWithWalk(CountOrRebuilt(tracker, tree_.path, fellBack));
    QCOMPARE(fellBack, 0);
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

QTEST_GUILESS_MAIN(UntrackedWalk)
#include "tst_UntrackedWalk.moc"
