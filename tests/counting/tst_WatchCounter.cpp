// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/WatchCounter.h"
#include "platform/MessagePump.h"
#include "support/LoweredLimit.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "support/WatchedPaths.h"
#include "tracking/ChangeTracker.h"
#include "walk/FolderEnumerator.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <climits>
#include <memory>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = WatchCounter::Status;

// Only the exact text "parallel" picks the parallel enumerator. Any other text, "single" included,
// falls through to LinuxFolderEnumerator, so a misspelt row name would still run, but against that
// one.
std::unique_ptr<FolderEnumerator> MakeEnumerator(const QString& kind)
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(2);
    return std::make_unique<LinuxFolderEnumerator>();
}

// A counter over its own enumeration and scan, the pump after every entry.
struct Counter
{
    // The tracker is passed by plain pointer and may be null, so whoever passes one has to keep it
    // alive as long as the counter. The tests do so by declaring it first.
    explicit Counter(const QString& enumeration, ChangeTracker* tracker = nullptr)
        : enumerator(MakeEnumerator(enumeration)), counter(scan, tracker)
    {}

    // Members are built in the order they stand in: the scan dereferences the enumerator and takes
    // the pump, and the counter takes the scan. Moving the scan or the counter up would hand it an
    // object not yet constructed.
    std::unique_ptr<FolderEnumerator> enumerator;
    MessagePump pump{0};
    FolderScan scan{*enumerator, pump, [](const QString&) {}};
    WatchCounter counter;
};

// The grid text shown before a count. It differs from every size the tests expect, so a comparison
// tells a kept text from a new one.
const QByteArray Previous = "1,234";

} // namespace

// What the one counter of a watch makes of each kind of watched path, and
// when it asks the change tracker rather than walking.
class TestWatchCounter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and each data row. State is global,
    // and stoppedLeavesWhatWasKnown sets AbortScan in it; left set, that flag would carry over
    // into the tests that follow.
    void init() { State = ProgramState{}; }
    void cleanup() { State = ProgramState{}; }

    void statuses_data();
    void statuses();
    void outOfDescriptorsIsCountedLater();
    void stoppedLeavesWhatWasKnown();
    void trackedAfterTheFirstWalk();
    void fullWalkBuildsTheTreeAnew();
    void walkedWhereAnUpdateCostsMore_data();
    void walkedWhereAnUpdateCostsMore();
    void patternsReachTheWalkAndTheTracker_data();
    void patternsReachTheWalkAndTheTracker();
    void treesNoLongerWatchedAreDropped();
};

void TestWatchCounter::statuses_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<QString>("kind");
    // The status travels as an int, and statuses() casts it back.
    QTest::addColumn<int>("wanted");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<quint64>("entries");
    QTest::addColumn<quint32>("unreadable");
    QTest::addColumn<QByteArray>("gridText");
    QTest::addColumn<QString>("reportText");
    // Ten kinds of path with two enumerators give twenty rows. The expected values stand once per
    // kind, so both enumerators have to agree on them.
    for (const char* enumeration : {"single", "parallel"}) {
        // Fills the tag and the first two columns and returns the row, so that each call streams
        // in the other six in the order of addColumn. The types must match the columns, hence the
        // casts. A bare literal arrives as a QString, which is why the grid text is wrapped in
        // QByteArray.
        const auto row = [&](const char* kind) -> QTestData& {
            return QTest::addRow("%s, %s", enumeration, kind)
                   << QString::fromLatin1(enumeration) << QString::fromLatin1(kind);
        };
        row("missing") << int(Status::NotFound) << qint64(0) << quint64(0) << quint32(0)
                       << QByteArray("Not found!") << "Not found!";
        row("empty path") << int(Status::NotFound) << qint64(0) << quint64(0) << quint32(0)
                          << QByteArray("Not found!") << "Not found!";
        // The two texts part ways here: the grid says the same as for a missing folder, while the
        // report names the actual reason.
        row("a file") << int(Status::NotAFolder) << qint64(0) << quint64(0) << quint32(0)
                      << QByteArray("Not found!") << "Not a folder!";
        row("a link to a file") << int(Status::NotAFolder) << qint64(0) << quint64(0) << quint32(0)
                                << QByteArray("Not found!") << "Not a folder!";
        row("a dangling link") << int(Status::NotFound) << qint64(0) << quint64(0) << quint32(0)
                               << QByteArray("Not found!") << "Not found!";
        row("a name too long") << int(Status::NameTooLong) << qint64(0) << quint64(0) << quint32(0)
                               << QByteArray("Not found!") << "Name too long!";
        // A path that cannot be reached is reported as not found. NoAccess is for a watched folder
        // that is there, which statuses() checks through the found callback.
        row("below a folder that cannot be searched")
            << int(Status::NotFound) << qint64(0) << quint64(0) << quint32(0)
            << QByteArray("Not found!") << "Not found!";
        row("no access") << int(Status::NoAccess) << qint64(0) << quint64(0) << quint32(0)
                         << QByteArray("No access!") << "No access!";
        // The tree holds "file" with 100 bytes, the folder "sub", and "sub/more" with 10 bytes.
        // That is 110 bytes in three entries, since a folder counts as an entry but adds no bytes.
        row("a counted tree") << int(Status::Counted) << qint64(110) << quint64(3) << quint32(0)
                              << QByteArray("110") << QString();
        // An unreadable folder does not change the status: the 100 bytes that could be read are
        // shown as the size. UnreadableFolders and Complete() tell that something is left out.
        row("read in part") << int(Status::Counted) << qint64(100) << quint64(2) << quint32(1)
                            << QByteArray("100") << QString();
    }
}

// Made and counted as an unprivileged user, so that permission bits hold.
void TestWatchCounter::statuses()
{
    QFETCH(QString, enumeration);
    QFETCH(QString, kind);
    QFETCH(int, wanted);
    const auto status = Status(wanted);
    QFETCH(qint64, total);
    QFETCH(quint64, entries);
    QFETCH(quint32, unreadable);
    QFETCH(QByteArray, gridText);
    QFETCH(QString, reportText);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone, but the body below has to create the
    // tree in it as an unprivileged user.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = QFile::encodeName(dir.path());

    // The body hands back its verdict as text, empty for a pass, and the check is made outside.
    // QVERIFY cannot be used within: it leaves by a plain return, and this lambda has to return a
    // QString.
    const QString failure = RunUnprivileged([&]() -> QString {
        const QByteArray path = WatchedPaths::Make(kind, root);
        if (path.startsWith('!'))
            return QString::fromUtf8(path.mid(1));
        // Declared before the counter, so it runs after the counter is gone, on every way out from
        // here on. It also runs before the outer QTemporaryDir removes the tree.
        const auto reopen = qScopeGuard([&] { WatchedPaths::Reopen(root); });
        Counter counter(enumeration);
        // Nothing in the counted tree matches this pattern, so the total is the same 110 as
        // without it. It is here to check that the result carries the patterns along.
        const ExclusionRules exclusions({"*.iso"});
        int found = 0;
        const WatchCounter::Result result = counter.counter.Count(
            {.Path = path, .Description = "the watch", .Exclusions = exclusions}, [&] { ++found; });

        const WatchCount& count = result.Count;
        // Mismatches are collected rather than stopping at the first, so one failing row tells
        // everything that is off.
        QStringList wrong;
        if (result.State != status)
            wrong << QStringLiteral("status %1").arg(int(result.State));
        if (count.Total != total || count.Entries != entries ||
            count.UnreadableFolders != unreadable)
            wrong << QStringLiteral("total %1, entries %2, unreadable %3")
                         .arg(count.Total)
                         .arg(count.Entries)
                         .arg(count.UnreadableFolders);
        // The walking text is shown only for a folder that is there.
        const bool there = status == Status::Counted || status == Status::NoAccess;
        // Exactly once for "no access" too, as that folder is there, and not at all for "missing"
        // or "a file".
        if (found != (there ? 1 : 0))
            wrong << QStringLiteral("told found %1 times").arg(found);
        // Checked in every row: a result that counted nothing still has to say which watch it
        // belongs to.
        if (count.FolderPath != path || count.Description != "the watch" ||
            count.Exclusions.Patterns() != exclusions.Patterns())
            wrong << QStringLiteral("not the watch's path, description and patterns");
        // No tracker was passed, so a counted tree can only come from a full walk.
        if (status == Status::Counted && (!count.Full || !count.Finished.isValid()))
            wrong << QStringLiteral("no full walk, or no time");
        // The row "read in part" is the one that matters: it is Counted, but with one unreadable
        // folder it is not complete.
        if (result.Complete() != (status == Status::Counted && unreadable == 0))
            wrong << QStringLiteral("complete: %1").arg(result.Complete());
        // No row expects Previous back: each of these outcomes replaces the old text, unlike a
        // count that was stopped or ran out of descriptors.
        if (WatchCounter::SizeText(result, Previous) != gridText)
            wrong << QStringLiteral("grid text ") +
                         QString::fromUtf8(WatchCounter::SizeText(result, Previous));
        if (WatchCounter::StatusText(result.State) != reportText)
            wrong << QStringLiteral("report text ") + WatchCounter::StatusText(result.State);
        return wrong.join(QStringLiteral("; "));
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// The same counter counts twice, first under the lowered limit and then without it. Running out of
// descriptors has to be a passing state, not taken for a missing folder or a size of zero.
void TestWatchCounter::outOfDescriptorsIsCountedLater()
{
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    Counter counter(QStringLiteral("single"));
    // Declared outside the block, so that the limit ends with the block while the result can still
    // be examined.
    WatchCounter::Result result;
    {
        // Not even the watched folder can be opened.
        LoweredLimit limit(0);
        QVERIFY(limit.ok());
        result = counter.counter.Count({.Path = folder, .Description = {}, .Exclusions = {}});
    }
    QCOMPARE(result.State, Status::OutOfDescriptors);
    QVERIFY(!result.Complete());
    // What was shown stays; the command line says it was not counted.
    QCOMPARE(WatchCounter::SizeText(result, Previous), Previous);
    QCOMPARE(WatchCounter::StatusText(result.State), QStringLiteral("Not counted"));

    result = counter.counter.Count({.Path = folder, .Description = {}, .Exclusions = {}});
    QCOMPARE(result.State, Status::Counted);
    QCOMPARE(result.Count.Total, 110);
}

// The stop comes from the found callback, before anything is counted, so Total is 0. SizeText must
// not show that 0 as a size and gives the previous text back.
void TestWatchCounter::stoppedLeavesWhatWasKnown()
{
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    Counter counter(QStringLiteral("single"));
    // The user asks to stop as soon as the folder is known to be there.
    const WatchCounter::Result result = counter.counter.Count(
        {.Path = folder, .Description = {}, .Exclusions = {}}, [] { State.AbortScan = true; });
    QCOMPARE(result.State, Status::Stopped);
    QCOMPARE(result.Count.Total, 0);
    QCOMPARE(WatchCounter::SizeText(result, Previous), Previous);
    QCOMPARE(WatchCounter::StatusText(result.State), QStringLiteral("Not counted"));
}

// Walks() tells beforehand which way the next count goes, and Count.Full tells afterwards which
// way it went. The test checks both before and after the tracker has its tree.
void TestWatchCounter::trackedAfterTheFirstWalk()
{
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    ChangeTracker tracker;
    Counter counter(QStringLiteral("single"), &tracker);
    const WatchCounter::Folder watch{.Path = folder, .Description = {}, .Exclusions = {}};
    QVERIFY(counter.counter.Walks(folder));

    WatchCounter::Result result = counter.counter.Count(watch);
    QCOMPARE(result.State, Status::Counted);
    QVERIFY(result.Count.Full);
    // Handed over: the tracker builds the tree and answers from then on.
    QTRY_VERIFY_WITH_TIMEOUT(tracker.Ready(folder + '/'), 60000);
    // The tracker is asked with a trailing slash, the counter without one.
    QVERIFY(!counter.counter.Walks(folder));

    // EntriesVisited adds up over the counts of one scan, so an unchanged value after the second
    // count shows that nothing was walked.
    const quint64 walked = counter.scan.EntriesVisited();
    // This overwrites the 10 bytes of "sub/more" rather than adding a file: 100 + 1000 = 1100
    // bytes, still in three entries. The count follows without a wait, so the tracker's answer has
    // to include a change made just before.
    QVERIFY(WatchedPaths::WriteFile(folder + "/sub/more", 1000));
    result = counter.counter.Count(watch);
    QCOMPARE(result.State, Status::Counted);
    QVERIFY(!result.Count.Full);
    QCOMPARE(result.Count.Total, 1100);
    QCOMPARE(result.Count.Entries, quint64(3));
    QCOMPARE(counter.scan.EntriesVisited(), walked);
    QCOMPARE(WatchCounter::SizeText(result, Previous), QByteArray("1,100"));

    // Without a tracker every count walks.
    Counter alone(QStringLiteral("single"));
    QVERIFY(alone.counter.Walks(folder));
    QVERIFY(alone.counter.Count(watch).Count.Full);
    QVERIFY(alone.counter.Walks(folder));
}

void TestWatchCounter::walkedWhereAnUpdateCostsMore_data()
{
    // The budget limits how many folders the tracker may watch. The row's files go into
    // "sub/many", its watchedFiles into "big", and each of its smallFolders gets two files of its
    // own.
    QTest::addColumn<int>("budget");
    QTest::addColumn<quint64>("files");
    QTest::addColumn<quint64>("watchedFiles");
    QTest::addColumn<int>("smallFolders");
    QTest::addColumn<bool>("walks");
    // Where the count reads on one thread, the tracker has no workers for
    // its small untracked folders either.
    QTest::addColumn<bool>("walksWithoutWorkers");
    // Taken from the tracker rather than written as a number, so that the rows follow its
    // threshold when that changes.
    const quint64 many = ChangeTracker::FewUntracked;
    // There are three folders, the watched one, "sub" and "sub/many", against a budget of 100, so
    // none is left without a watch.
    QTest::newRow("every folder watched") << 100 << many << quint64(0) << 0 << false << false;
    // An update would walk most of the tree, as a count does.
    QTest::newRow("most entries without a watch") << 2 << many << quint64(0) << 0 << true << true;
    // The update walks a quarter of the tree with the count's own engine:
    // less than a walk.
    QTest::newRow("a quarter without a watch") << 3 << many << 3 * many << 0 << false << false;
    // Too few to be worth a walk's start.
    QTest::newRow("few entries without a watch")
        << 2 << quint64(50) << quint64(0) << 0 << false << false;
    // Few entries, but in a thousand folders, each opened on its own at
    // every update: dearer than a walk.
    QTest::newRow("many small folders without a watch")
        << 2 << quint64(0) << quint64(0) << 1000 << true << true;
    // The same beside a big watched folder: read on every processor they
    // cost less than its walk, on the tracker's one thread more.
    QTest::newRow("small folders without a watch beside a big one")
        << 3 << quint64(0) << quint64(17000) << 1000 << false << true;
}

// A watch whose tree the tracker holds is walked all the same when the
// tracker's update would cost more than the walk.
void TestWatchCounter::walkedWhereAnUpdateCostsMore()
{
    QFETCH(int, budget);
    QFETCH(quint64, files);
    QFETCH(quint64, watchedFiles);
    QFETCH(int, smallFolders);
    QFETCH(bool, walks);
    QFETCH(bool, walksWithoutWorkers);
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    // With a budget of 2, the folder without a watch.
    QVERIFY(::mkdir((folder + "/sub/many").constData(), 0755) == 0);
    // With one byte per file, the bytes added equal the number of files; the expected total below
    // relies on it.
    for (quint64 i = 0; i < files; ++i)
        QVERIFY(WatchedPaths::WriteFile(folder + "/sub/many/" + QByteArray::number(i), 1));
    // With a budget of 3, the biggest folder takes the third watch.
    const quint64 big = watchedFiles > 0 ? 1 : 0;
    if (big > 0)
        QVERIFY(::mkdir((folder + "/big").constData(), 0755) == 0);
    for (quint64 i = 0; i < watchedFiles; ++i)
        QVERIFY(WatchedPaths::WriteFile(folder + "/big/" + QByteArray::number(i), 1));
    for (int i = 0; i < smallFolders; ++i) {
        // Each small folder adds 2 bytes and 3 entries: itself, "a" and "b".
        const QByteArray small = folder + "/small" + QByteArray::number(i);
        QVERIFY(::mkdir(small.constData(), 0755) == 0);
        QVERIFY(WatchedPaths::WriteFile(small + "/a", 1) &&
                WatchedPaths::WriteFile(small + "/b", 1));
    }
    ChangeTracker tracker{size_t(budget)};
    Counter counter(QStringLiteral("parallel"), &tracker);
    // QFETCH made a local copy, so the expectation can be replaced. This changes only the row with
    // 17000 watched files; in the others both columns agree.
    if (CountingThreads() < 2)
        walks = walksWithoutWorkers;
    const WatchCounter::Folder watch{.Path = folder, .Description = {}, .Exclusions = {}};
    QVERIFY(counter.counter.Count(watch).Count.Full);
    QTRY_VERIFY_WITH_TIMEOUT(tracker.Ready(folder + '/'), 60000);
    // Asked only once the tree is ready. Before that, Walks() is true for want of a tree, and the
    // rows that expect false would fail.
    QCOMPARE(tracker.CheaperToWalk(folder + '/'), walks);
    QCOMPARE(counter.counter.Walks(folder), walks);

    QVERIFY(WatchedPaths::WriteFile(folder + "/sub/more", 1000));
    const WatchCounter::Result result = counter.counter.Count(watch);
    QCOMPARE(result.State, Status::Counted);
    QCOMPARE(result.Count.Full, walks);
    // For the last row: 1100 + 0 + 17000 + 2 * 1000 = 20100 bytes. The 1100 are "file" and the
    // rewritten "sub/more".
    QCOMPARE(result.Count.Total, qint64(1100 + files + watchedFiles + 2 * smallFolders));
    // The 4 are "file", "sub", "sub/more" and "sub/many". For the last row: 4 + 0 + 1 + 17000 + 3
    // * 1000 = 21005 less the 1000 not there, that is 20005 entries.
    QCOMPARE(result.Count.Entries, 4 + files + big + watchedFiles + quint64(3 * smallFolders));
    // Walked, the tree stays with the tracker as it was.
    QVERIFY(tracker.Ready(folder + '/'));
}

void TestWatchCounter::patternsReachTheWalkAndTheTracker_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("single") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

// A watch's patterns leave their entries out of the walk, of the tree the
// tracker builds from it, and of every count after; other patterns are
// never answered from a tree built with the old ones.
void TestWatchCounter::patternsReachTheWalkAndTheTracker()
{
    QFETCH(QString, enumeration);
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    ChangeTracker tracker;
    Counter counter(enumeration, &tracker);
    WatchCounter::Folder watch{
        .Path = folder, .Description = {}, .Exclusions = ExclusionRules({"sub/"})};
    counter.counter.Expect({watch});
    WatchCounter::Result result = counter.counter.Count(watch);
    QVERIFY(result.Count.Full);
    // The pattern "sub/" leaves out the folder and what is below it, so "file" with its 100 bytes
    // is the one entry left.
    QCOMPARE(result.Count.Total, 100);
    QCOMPARE(result.Count.Entries, quint64(1));
    QCOMPARE(result.Count.Exclusions.Patterns(), std::vector<std::string>{"sub/"});

    // Waits on Walks() with the patterns rather than on Ready(), which is given a path alone and
    // so cannot be asked about patterns.
    QTRY_VERIFY_WITH_TIMEOUT(!counter.counter.Walks(folder, watch.Exclusions), 60000);
    QVERIFY(counter.counter.Walks(folder));
    // Written inside the folder left out, so it must not show in the next count: 100 + 5 = 105
    // bytes, in "file" and "new".
    QVERIFY(WatchedPaths::WriteFile(folder + "/sub/big", 1000));
    QVERIFY(WatchedPaths::WriteFile(folder + "/new", 5));
    result = counter.counter.Count(watch);
    QVERIFY(!result.Count.Full);
    QCOMPARE(result.Count.Total, 105);
    QCOMPARE(result.Count.Entries, quint64(2));

    // The tree at hand knows nothing of "sub", which these patterns do count, so a walk is needed:
    // 10 + 1000 + 5 = 1015 bytes.
    watch.Exclusions = ExclusionRules({"file"});
    QVERIFY(counter.counter.Walks(folder, watch.Exclusions));
    result = counter.counter.Count(watch);
    QVERIFY(result.Count.Full);
    QCOMPARE(result.Count.Total, 1015);
    QTRY_VERIFY_WITH_TIMEOUT(!counter.counter.Walks(folder, watch.Exclusions), 60000);
    // A pattern without a slash holds below the top folder too: "sub/file" is left out, the total
    // stays 1015, and the four entries are "sub", "sub/more", "sub/big" and "new".
    QVERIFY(WatchedPaths::WriteFile(folder + "/sub/file", 7));
    result = counter.counter.Count(watch);
    QVERIFY(!result.Count.Full);
    QCOMPARE(result.Count.Total, 1015);
    QCOMPARE(result.Count.Entries, quint64(4));
}

void TestWatchCounter::fullWalkBuildsTheTreeAnew()
{
    QTemporaryDir dir;
    const QByteArray folder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), QFile::encodeName(dir.path()));
    QVERIFY2(!folder.startsWith('!'), folder.constData());
    ChangeTracker tracker;
    Counter counter(QStringLiteral("single"), &tracker);
    const WatchCounter::Folder watch{.Path = folder, .Description = {}, .Exclusions = {}};
    QVERIFY(counter.counter.Count(watch).Count.Full);
    QTRY_VERIFY_WITH_TIMEOUT(tracker.Ready(folder + '/'), 60000);

    // The setting outranks a tree that is ready: Walks() turns true although the tracker could
    // answer.
    counter.counter.setFullWalk(true);
    QVERIFY(counter.counter.Walks(folder));
    const quint64 before = counter.scan.EntriesVisited();
    const WatchCounter::Result result = counter.counter.Count(watch);
    QVERIFY(result.Count.Full);
    QCOMPARE(result.Count.Total, 110);
    QVERIFY(counter.scan.EntriesVisited() > before);

    counter.counter.setFullWalk(false);
    // The forced walk has the tree built anew, so the next count can be answered from it only once
    // the tracker is ready again.
    QTRY_VERIFY_WITH_TIMEOUT(tracker.Ready(folder + '/'), 60000);
    QVERIFY(!counter.counter.Count(watch).Count.Full);
}

void TestWatchCounter::treesNoLongerWatchedAreDropped()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    // Both trees have the same names inside, so each needs a parent folder of its own.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("kept"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dropped"))));
    const QByteArray keptFolder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), root + "/kept");
    const QByteArray droppedFolder =
        WatchedPaths::Make(QStringLiteral("a counted tree"), root + "/dropped");
    QVERIFY2(!keptFolder.startsWith('!') && !droppedFolder.startsWith('!'), keptFolder.constData());
    ChangeTracker tracker;
    Counter counter(QStringLiteral("single"), &tracker);
    for (const QByteArray& folder : {keptFolder, droppedFolder}) {
        QVERIFY(counter.counter.Count({.Path = folder, .Description = {}, .Exclusions = {}})
                    .Count.Full);
        QTRY_VERIFY_WITH_TIMEOUT(tracker.Ready(folder + '/'), 60000);
    }

    counter.counter.ForgetAllBut({keptFolder});
    // The drop need not have happened when ForgetAllBut returns, hence the retries. The kept tree
    // is checked afterwards, because a check before the drop would prove nothing.
    QTRY_VERIFY(!tracker.Ready(droppedFolder + '/'));
    QVERIFY(tracker.Ready(keptFolder + '/'));
    QVERIFY(counter.counter.Walks(droppedFolder));
    QVERIFY(!counter.counter.Walks(keptFolder));
}

BYTETALLY_TEST_MAIN(TestWatchCounter)
#include "tst_WatchCounter.moc"
