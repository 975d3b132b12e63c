// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "platform/MountTable.h"
#include "support/PrivateMounts.h"
#include "tracking/FolderTree.h"
#include "tracking/TrackingFixture.h"
#include "tracking/WatchRegistry.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unordered_set>
#include <vector>

namespace {

// Why this process cannot mount, or empty.
QString& MountRefusal()
{
    static QString refusal;
    return refusal;
}

constexpr qint64 OnTheVolume = 1000;
constexpr qint64 OnTheMount = 123456;

} // namespace

// A tmpfs inside the watched tree is another volume wherever it ends up: a
// folder above it renamed, or a folder holding it moved into the tree, takes
// it to a path that no mount table read before knows. Every walk and the
// change tracker pass over it all the same, as `find -xdev` does.
class TestOtherVolumes : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        State = ProgramState{};
        if (!MountRefusal().isEmpty())
            QSKIP(qPrintable(QStringLiteral("cannot mount here (") + MountRefusal() + ')'));
        dir_.emplace();
        QVERIFY(dir_->isValid());
        // Without links, as the mount table names its folders.
        base_ = QFile::encodeName(QFileInfo(dir_->path()).canonicalFilePath());
        root_ = base_ + "/watched";
        outside_ = base_ + "/outside";
        QVERIFY(QDir().mkpath(QFile::decodeName(root_ + "/p")));
        QVERIFY(QDir().mkpath(QFile::decodeName(outside_)));
        QVERIFY(AppendBytes(root_ + "/keep", OnTheVolume));
    }

    // Everything mounted in the fixture goes, the deepest first, whatever
    // the test did; the namespace would drop them at exit anyway.
    void cleanup()
    {
        if (!dir_)
            return;
        bool known = false;
        const std::unordered_set<std::string> points = MountPointsUnder(base_.toStdString(), known);
        std::vector<std::string> deepestFirst(points.begin(), points.end());
        std::sort(deepestFirst.rbegin(), deepestFirst.rend());
        for (const std::string& point : deepestFirst)
            QVERIFY2(::umount2(point.c_str(), MNT_DETACH) == 0, point.c_str());
        dir_.reset();
    }

    void walkPassesOverAMountThatMoves_data() { Rows(true); }
    void walkPassesOverAMountThatMoves()
    {
        QFETCH(QString, enumeration);
        QFETCH(bool, movedIn);
        QByteArray from;
        QByteArray to;
        if (const QString refused = Mount(movedIn, from, to); !refused.isEmpty())
            QSKIP(qPrintable(refused));
        QVERIFY(AppendBytes(from + "/m/big", OnTheMount));
        // Moved once the walk has read the mount table and the watched
        // folder, before it reads the folder the mount ends up in.
        bool moved = false;
        const auto move = [&] { moved = moved || ::rename(from.constData(), to.constData()) == 0; };
        std::unique_ptr<FolderEnumerator> enumerator;
        if (enumeration == QLatin1String("parallel")) {
            enumerator = std::make_unique<ParallelFolderEnumerator>(
                2, [&, p = (root_ + "/p").toStdString()](const std::string& path) {
                    if (path == p)
                        move();
                });
        } else {
            enumerator = std::make_unique<LinuxFolderEnumerator>();
        }
        MessagePump pump(0);
        FolderScan scan(*enumerator, pump, [&](const QString&) {
            if (enumeration != QLatin1String("parallel"))
                move();
        });
        qint64 total = 0;
        QCOMPARE(scan.CountFolder(root_, total), FolderEnumerator::RootOpening::Opened);
        QVERIFY(moved);
        QCOMPARE(total, OnTheVolume);
        // keep, p, the moved folder and the mount point: nothing unreadable.
        QCOMPARE(scan.Findings().entries, quint64(4));
        QCOMPARE(scan.Findings().unreadableFolders, quint64(0));
    }

    void trackerPassesOverAMountThatMoves_data() { Rows(false); }
    void trackerPassesOverAMountThatMoves()
    {
        QFETCH(bool, movedIn);
        QByteArray from;
        QByteArray to;
        if (const QString refused = Mount(movedIn, from, to); !refused.isEmpty())
            QSKIP(qPrintable(refused));
        QVERIFY(AppendBytes(from + "/m/big", OnTheMount));
        ChangeTracker tracker;
        tracker.Track(root_);
        QVERIFY(WaitUntilReady(tracker, root_));
        int fellBack = 0;
        const auto expect = [&](qint64 total) {
            const std::optional<qint64> tracked = UpdateOrRebuilt(tracker, root_, fellBack);
            QVERIFY2(tracked, "the tree is never built again");
            QCOMPARE(*tracked, total);
            QCOMPARE(ReferenceTotal(root_), total);
        };
        expect(OnTheVolume);
        if (QTest::currentTestFailed())
            return;

        // With a folder made higher up in the same moment: the tracker reads
        // the new folders of several folders in one update.
        QVERIFY(QDir().mkpath(QFile::decodeName(root_ + "/new")));
        QVERIFY(::rename(from.constData(), to.constData()) == 0);
        expect(OnTheVolume);
        if (QTest::currentTestFailed())
            return;

        // A plain folder where the mount was before.
        QVERIFY(QDir().mkpath(QFile::decodeName(root_ + "/p/a/m")));
        QVERIFY(AppendBytes(root_ + "/p/a/m/plain", 77));
        expect(OnTheVolume + 77);
        if (QTest::currentTestFailed())
            return;
        // Followed, not built anew: no mount came or went meanwhile (the
        // namespace is this test's own).
        QCOMPARE(fellBack, 0);

        // Unmounted where it is now: the folder it covered counts again.
        QVERIFY(::umount((to + "/m").constData()) == 0);
        QVERIFY(AppendBytes(to + "/m/uncovered", 5));
        expect(OnTheVolume + 77 + 5);
    }

    // A volume mounted over a folder that a build has read, before the mount
    // table tells the tracker: the build goes on to the end, and the tree
    // passes the mount point over as a walk does.
    void trackerBuildGoesOnOverAMountMadeMeanwhile()
    {
        for (const char* folder : {"/p/a/c", "/p/b/c"}) {
            QVERIFY(QDir().mkpath(QFile::decodeName(root_ + folder)));
            QVERIFY(AppendBytes(root_ + folder + "/covered", 55));
        }
        const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(inotifyFd >= 0);
        const auto closeInotify = qScopeGuard([&] { ::close(inotifyFd); });
        WatchRegistry watches(inotifyFd, 100);
        FolderTree tree(root_, watches);
        QVERIFY(tree.Open());
        // p, then a or b, then its c are read; the other one waits.
        for (int folder = 0; folder < 3; ++folder)
            QVERIFY(!tree.BuildSome(1));
        for (const char* folder : {"/p/a/c", "/p/b/c"}) {
            if (const QString refused = MountTmpfs(root_ + folder); !refused.isEmpty())
                QSKIP(qPrintable(refused));
            QVERIFY(AppendBytes(root_ + folder + "/on-the-mount", OnTheMount));
        }

        QVERIFY(tree.BuildSome(100));
        QVERIFY(!tree.Failed());
        QVERIFY(tree.Update());
        QCOMPARE(tree.Total(), OnTheVolume);
        QCOMPARE(ReferenceTotal(root_), OnTheVolume);
        // keep, p, a, b and the two mount points; nothing unreadable.
        QCOMPARE(tree.Findings().entries, quint64(6));
        QCOMPARE(tree.Findings().unreadableFolders, quint64(0));
    }

private:
    // The table of cases: how the mount gets where it is, with each
    // enumeration when `walks`.
    static void Rows(bool walks)
    {
        if (walks)
            QTest::addColumn<QString>("enumeration");
        QTest::addColumn<bool>("movedIn");
        const QStringList enumerations =
            walks ? QStringList{QStringLiteral("single"), QStringLiteral("parallel")}
                  : QStringList{QString()};
        for (const QString& enumeration : enumerations) {
            for (const bool movedIn : {false, true}) {
                const char* how =
                    movedIn ? "folder holding it moved in" : "folder above it renamed";
                if (walks)
                    QTest::addRow("%s, %s", qPrintable(enumeration), how) << enumeration << movedIn;
                else
                    QTest::newRow(how) << movedIn;
            }
        }
    }

    // Mounts a tmpfs, inside the tree at p/a/m or
    // outside it at x/m, and says which folder to move, and where to, to
    // take it to p/b/m or p/x/m. Empty, or why it cannot.
    QString Mount(bool movedIn, QByteArray& from, QByteArray& to)
    {
        from = movedIn ? outside_ + "/x" : root_ + "/p/a";
        to = movedIn ? root_ + "/p/x" : root_ + "/p/b";
        if (!QDir().mkpath(QFile::decodeName(from + "/m")))
            return QStringLiteral("cannot make the mount point");
        if (const QString refused = MountTmpfs(from + "/m"); !refused.isEmpty())
            return QStringLiteral("cannot mount here (") + refused + ')';
        return {};
    }

    std::optional<QTemporaryDir> dir_;
    QByteArray base_;
    QByteArray root_;
    QByteArray outside_;
};

int main(int argc, char** argv)
{
    // While the process has one thread: the namespace asks for it.
    MountRefusal() = EnterPrivateMountNamespace();
    if (qEnvironmentVariableIsSet("BYTETALLY_TEST_WITHOUT_OPENAT2")) {
        const QString denied = DenyOpenat2();
        if (!denied.isEmpty()) {
            std::fprintf(stderr, "cannot turn openat2 off: %s\n", qPrintable(denied));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestOtherVolumes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_OtherVolumes.moc"
