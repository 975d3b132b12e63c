// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/NoAccessOverride.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks what a count of a folder tree reports when some folders cannot be read, and how change
// tracking treats such trees. The tests build a small tree in a temporary folder, count it and
// compare total, entries and unreadable folders with known numbers. Where permissions matter, the
// body runs as an unprivileged user and hands back a text, empty on success, which the test
// function then verifies. The walk tests run once for each of two enumerators; the tracker tests
// question a ChangeTracker instead, one of them against a walk of the same tree.
struct Walked
{
    FolderEnumerator::RootOpening opening;
    qint64 total = 0;
    TreeFindings findings;
};

// A count of the tree at `root` as the program walks it; `onEntry` runs
// before each entry is handled (before a subfolder is opened).
Walked Walk(FolderEnumerator& enumerator, const QByteArray& root,
            const std::function<void()>& onEntry = {})
{
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [&](const QString&) {
        // Calling an empty std::function throws, so a walk without a hook has to skip the call.
        if (onEntry)
            onEntry();
    });
    Walked walked;
    // The total comes back through the reference argument, and the findings can be fetched only
    // after this call has done the walk.
    walked.opening = scan.CountFolder(root, walked.total);
    walked.findings = scan.Findings();
    return walked;
}

// Any kind other than "parallel" gives the plain enumerator, and `beforeRead` is then dropped. A
// test that has to act in the middle of a walk therefore needs a second way in for the single
// kind, which is the `onEntry` of Walk.
std::unique_ptr<FolderEnumerator> Make(const QString& kind,
                                       ParallelFolderEnumerator::ReadHook beforeRead = {})
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(2, std::move(beforeRead));
    return std::make_unique<LinuxFolderEnumerator>();
}

// Opening for writing creates the file, and resize sets its length without writing any data. The
// folder that holds it must already exist, otherwise the result is false.
bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Works on its own copy. A folder listing has no promised order, so lists of paths are compared
// only after sorting.
QByteArrayList Sorted(QByteArrayList paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

QString Describe(const Walked& walked)
{
    // The paths are filled in last, so that a percent sign and digit in a path cannot be taken for
    // a placeholder still to be replaced.
    return QStringLiteral("total %1, entries %2, unreadable %3: %4")
        .arg(walked.total)
        .arg(walked.findings.entries)
        .arg(walked.findings.unreadableFolders)
        .arg(QString::fromUtf8(walked.findings.firstUnreadable.join(' ')));
}

// root/a/f (100), root/locked/ (no access, 1000 inside), root/open/x (10),
// root/open/shut/ (no access, 1 inside): six entries, two folders unreadable.
QString MakeTree(const QString& root)
{
    QDir dir(root);
    if (!dir.mkpath("a") || !dir.mkpath("locked") || !dir.mkpath("open/shut"))
        return QStringLiteral("cannot build the tree");
    // The files have to be written before the modes are taken away below: nothing can be created
    // in a folder of mode 0, not even by its owner.
    for (const auto& [name, size] :
         {std::pair{"/a/f", 100}, {"/locked/g", 1000}, {"/open/x", 10}, {"/open/shut/h", 1}}) {
        if (!WriteFile(root + name, size))
            return QStringLiteral("cannot write ") + name;
    }
    if (::chmod(qPrintable(root + "/locked"), 0) != 0 ||
        ::chmod(qPrintable(root + "/open/shut"), 0) != 0)
        return QStringLiteral("chmod failed");
    return {};
}

// Empty when the tracker's count of the tree at `path` is what `walk` finds
// now, else what differs, `when`. With `mostStats`, the update may cost no
// more fstatat calls than that.
QString TrackerAgrees(ChangeTracker& tracker, const QByteArray& path, const QString& when,
                      const std::function<Walked()>& walk, std::optional<quint64> mostStats = {})
{
    // The tree may be rebuilt (a mount elsewhere on the machine): then it
    // answers once it is built again.
    std::optional<ChangeTracker::Count> tracked;
    quint64 stats = 0;
    for (int attempt = 0; attempt < 5 && !tracked; ++attempt) {
        if (!QTest::qWaitFor([&] { return tracker.Ready(path); }, 60000))
            return when + QStringLiteral(": the tree is never built");
        const quint64 before = tracker.StatCalls();
        tracked = tracker.UpdateCount(path);
        stats = tracker.StatCalls() - before;
    }
    const Walked walked = walk();
    if (!tracked)
        return when + QStringLiteral(": the tracker walks in full");
    const Walked fromTracker{FolderEnumerator::RootOpening::Opened, tracked->total,
                             tracked->findings};
    if (tracked->total != walked.total || tracked->findings.entries != walked.findings.entries ||
        tracked->findings.unreadableFolders != walked.findings.unreadableFolders ||
        Sorted(tracked->findings.firstUnreadable) != Sorted(walked.findings.firstUnreadable))
        return when + QStringLiteral(": walked ") + Describe(walked) +
               QStringLiteral("; tracked ") + Describe(fromTracker);
    if (mostStats && stats > *mostStats)
        return when + QStringLiteral(": %1 fstatat calls, as a walk makes").arg(stats);
    return {};
}

// What an update of a tree with a folder listed but not searchable costs when
// one folder beside it changed: the names in that folder, looked up in vain,
// and that other folder.
constexpr quint64 FewStats = 6;

// Runs `check` as the unprivileged user on a fresh folder open to it, given
// its path; returns what went wrong, empty when nothing did.
QString InFolderAsNobody(const std::function<QString(const QString& root)>& check)
{
    QTemporaryDir dir;
    // A QTemporaryDir starts out open to its owner only. Qt's permission flags use one hexadecimal
    // digit each for owner, user, group and others, hence 0x7777 and not an octal mode.
    if (!QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)))
        return QStringLiteral("cannot open the folder to everyone");
    const QString root = dir.path();
    // Root passes permission checks whatever the mode says, so a folder closed with chmod would
    // still be read if the check ran as root.
    return RunUnprivileged([&] { return check(root); });
}

} // namespace

class TestUnreadableFolders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no run sees program
    // state left by the one before.
    void init() { State = ProgramState{}; }

    void unreadableFoldersAreCountedAndNamed_data() { Enumerations(); }
    void unreadableFoldersAreCountedAndNamed();
    void folderListedButNotSearchableIsReadInPart_data() { Enumerations(); }
    void folderListedButNotSearchableIsReadInPart();
    void folderGoneDuringTheWalkIsNotUnreadable_data() { Enumerations(); }
    void folderGoneDuringTheWalkIsNotUnreadable();
    void mountPointIsNotUnreadable_data() { Enumerations(); }
    void mountPointIsNotUnreadable();
    void trackerAgreesWithTheWalk();
    void trackerWalksAFolderListedButNotSearchableAtEveryUpdate();

private:
    // The rows shared by the walk tests. It is not a slot, so Qt Test does not run it as a test
    // itself; the strings are the kinds that Make understands.
    static void Enumerations()
    {
        QTest::addColumn<QString>("enumeration");
        QTest::newRow("one thread") << QStringLiteral("single");
        QTest::newRow("parallel") << QStringLiteral("parallel");
    }
};

void TestUnreadableFolders::unreadableFoldersAreCountedAndNamed()
{
    QFETCH(QString, enumeration);
    // The checks return a text instead of using QVERIFY, because that macro leaves through a plain
    // return, which a lambda with a QString result cannot have.
    const QString failure = InFolderAsNobody([&](const QString& root) -> QString {
        if (const QString made = MakeTree(root); !made.isEmpty())
            return made;
        const QByteArray path = QFile::encodeName(root);
        // Given with or without a trailing separator, the paths read the same.
        for (const QByteArray& given : {path, path + '/'}) {
            const Walked walked = Walk(*Make(enumeration), given);
            // The total is 100 + 10 = 110: the 1000 and the 1 lie behind closed folders. The
            // closed folders themselves still count among the six entries.
            if (walked.opening != FolderEnumerator::RootOpening::Opened || walked.total != 110 ||
                walked.findings.entries != 6 || walked.findings.unreadableFolders != 2 ||
                Sorted(walked.findings.firstUnreadable) !=
                    QByteArrayList{path + "/locked", path + "/open/shut"})
                return Describe(walked);
        }
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Mode 0400 lets the owner read the names in a folder but not look anything up through it. The
// file k is thus an entry that adds no bytes, which leaves 5 from top, while listed and listed/sub
// are both reported as unreadable.
void TestUnreadableFolders::folderListedButNotSearchableIsReadInPart()
{
    QFETCH(QString, enumeration);
    const QString failure = InFolderAsNobody([&](const QString& root) -> QString {
        // Its names can be listed, but not one size looked up.
        if (!QDir(root).mkpath("listed/sub") || !WriteFile(root + "/listed/k", 10) ||
            !WriteFile(root + "/top", 5) || ::chmod(qPrintable(root + "/listed"), 0400) != 0)
            return QStringLiteral("cannot build the tree");
        const QByteArray path = QFile::encodeName(root);
        const Walked walked = Walk(*Make(enumeration), path + '/');
        // listed, listed/k, listed/sub and top; listed itself, and its
        // subfolder that cannot be reached, are not read.
        if (walked.total != 5 || walked.findings.entries != 4 ||
            walked.findings.unreadableFolders != 2 ||
            Sorted(walked.findings.firstUnreadable) !=
                QByteArrayList{path + "/listed", path + "/listed/sub"})
            return Describe(walked);
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestUnreadableFolders::folderGoneDuringTheWalkIsNotUnreadable()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* folder : {"a", "gone", "z"})
        QVERIFY(QDir(root).mkpath(QString::fromLatin1(folder)));
    QVERIFY(WriteFile(root + "/a/f", 7));
    const QByteArray gone = QFile::encodeName(root + "/gone");
    bool removed = false;
    // Once rmdir has succeeded it is not tried again, so the later calls, one for each further
    // entry, do not turn the flag back to false.
    const auto remove = [&] { removed = removed || ::rmdir(gone.constData()) == 0; };
    // Listed, then removed before it is opened: by the worker about to read
    // it, or by the walk as it handles its first entry.
    std::unique_ptr<FolderEnumerator> enumerator = Make(enumeration, [&](const std::string& path) {
        if (path == gone.toStdString())
            remove();
    });
    const Walked walked = Walk(*enumerator, QFile::encodeName(root), [&] {
        // In the parallel run the read hook does the removing. Doing it here as well would take
        // the folder away too early and let two threads write the plain bool.
        if (enumeration == QLatin1String("single"))
            remove();
    });
    // Without this the test could pass for nothing: an empty folder that was never removed gives
    // the same 7 bytes, four entries (a, a/f, gone, z) and no unreadable folder.
    QVERIFY(removed);
    QVERIFY2(walked.total == 7 && walked.findings.entries == 4 &&
                 walked.findings.unreadableFolders == 0,
             qPrintable(Describe(walked)));
}

void TestUnreadableFolders::mountPointIsNotUnreadable()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath("mnt"));
    QVERIFY(WriteFile(root + "/f", 3));
    const QByteArray mountPoint = QFile::encodeName(root + "/mnt");
    // Mounting needs privileges, so this test keeps the user it was started as and is skipped
    // where the system refuses.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("mounting is refused here");
    // Only noted here and verified after the unmount, since a failing QVERIFY would return at once
    // and leave the mount in place. Were the walk to cross into the mount, the total would be 5003
    // and not 3.
    const bool written = WriteFile(root + "/mnt/on-the-mount", 5000);
    const Walked walked = Walk(*Make(enumeration), QFile::encodeName(root));
    const bool unmounted = ::umount(mountPoint.constData()) == 0;
    QVERIFY(written && unmounted);
    // The tree ends at the mount point: an entry, but nothing is missing.
    QVERIFY2(walked.total == 3 && walked.findings.entries == 2 &&
                 walked.findings.unreadableFolders == 0,
             qPrintable(Describe(walked)));
}

void TestUnreadableFolders::trackerAgreesWithTheWalk()
{
    const QString failure = InFolderAsNobody([&](const QString& root) -> QString {
        if (const QString made = MakeTree(root); !made.isEmpty())
            return made;
        const QByteArray path = QFile::encodeName(root) + '/';
        ChangeTracker tracker;
        tracker.Track(path);
        const auto same = [&](const QString& when) {
            return TrackerAgrees(tracker, path, when,
                                 [&] { return Walk(*Make(QStringLiteral("single")), path); });
        };
        if (QString differs = same(QStringLiteral("built")); !differs.isEmpty())
            return differs;
        // Opened up: the tracker reads it now, with what it holds.
        ::chmod(qPrintable(root + "/locked"), 0700);
        if (QString differs = same(QStringLiteral("opened")); !differs.isEmpty())
            return differs;
        // Closed again, one more folder in it, and another closed elsewhere.
        if (!QDir(root).mkpath("locked/deeper") || !QDir(root).mkpath("a/new"))
            return QStringLiteral("cannot change the tree");
        ::chmod(qPrintable(root + "/locked"), 0);
        ::chmod(qPrintable(root + "/a/new"), 0);
        if (QString differs = same(QStringLiteral("closed")); !differs.isEmpty())
            return differs;
        const std::optional<ChangeTracker::Count> last = tracker.UpdateCount(path);
        if (!last || last->findings.unreadableFolders != 3 || last->findings.entries != 7)
            return QStringLiteral("closed: not three folders unreadable of seven entries");
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestUnreadableFolders::trackerWalksAFolderListedButNotSearchableAtEveryUpdate()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Twenty files in folders of their own beside it, which an update does
    // not look at again unless they change.
    for (int i = 0; i < 20; ++i) {
        const QString folder = root + QStringLiteral("/open/f%1").arg(i);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(WriteFile(folder + QStringLiteral("/file"), 100 + i));
    }
    const QString listed = root + QStringLiteral("/listed");
    QVERIFY(QDir().mkpath(listed + QStringLiteral("/sub")));
    QVERIFY(WriteFile(listed + QStringLiteral("/k"), 10));
    QVERIFY(::chmod(qPrintable(listed), 0400) == 0);
    const auto reopen = qScopeGuard([&] { ::chmod(qPrintable(listed), 0700); });
    const QByteArray path = QFile::encodeName(root) + '/';

    std::optional<ChangeTracker> tracker;
    {
        // Root passes over permission bits; the tracker's thread starts
        // without that power, as a user's would.
        NoAccessOverride asUser;
        QVERIFY(asUser.ok());
        tracker.emplace();
    }
    const auto walk = [&] {
        NoAccessOverride asUser;
        return Walk(*Make(QStringLiteral("single")), path);
    };
    const auto agrees = [&](const QString& when, std::optional<quint64> mostStats = FewStats) {
        const QString differs = TrackerAgrees(*tracker, path, when, walk, mostStats);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    };
    // Changed inside by root, the folder tells no watch; a user has to open
    // it up for the time, and its parent hears of that.
    const auto changeInside = [&](const std::function<bool()>& change) {
        const bool asRoot = ::geteuid() == 0;
        if (!asRoot)
            QVERIFY(::chmod(qPrintable(listed), 0700) == 0);
        QVERIFY(change());
        if (!asRoot)
            QVERIFY(::chmod(qPrintable(listed), 0400) == 0);
    };

    tracker->Track(path);
    agrees(QStringLiteral("built"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(WriteFile(root + QStringLiteral("/open/f3/file"), 5000));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/open/new")));
    QVERIFY(WriteFile(root + QStringLiteral("/open/new/g"), 7));
    agrees(QStringLiteral("changed beside it"));
    if (QTest::currentTestFailed())
        return;
    changeInside([&] {
        return WriteFile(listed + QStringLiteral("/more"), 20) &&
               QDir().mkpath(listed + QStringLiteral("/sub2"));
    });
    agrees(QStringLiteral("changed inside it"), std::nullopt);
    if (QTest::currentTestFailed())
        return;
    // Opened up, it is followed again; closed again, walked again.
    QVERIFY(::chmod(qPrintable(listed), 0700) == 0);
    agrees(QStringLiteral("opened"), std::nullopt);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::chmod(qPrintable(listed), 0400) == 0);
    agrees(QStringLiteral("closed again"), std::nullopt);
    if (QTest::currentTestFailed())
        return;
    agrees(QStringLiteral("unchanged"));
}

BYTETALLY_TEST_MAIN(TestUnreadableFolders)
#include "tst_UnreadableFolders.moc"
