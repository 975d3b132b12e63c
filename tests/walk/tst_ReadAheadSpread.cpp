// SPDX-License-Identifier: GPL-3.0-or-later
// The read-ahead with its work spread over many workers: what every walk
// reports, against the one-thread walk and GNU find, whatever the number of
// workers and the tree's shape; the limit of workers one walk may have; and
// stops during a count that many workers read for.
#include "core/ProgramState.h"
#include "counting/CountEngine.h"
#include "platform/MessagePump.h"
#include "support/MadeTree.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"
#include "watchlist/WatchList.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool Link(const QByteArray& from, const QByteArray& to)
{
    return ::link(from.constData(), to.constData()) == 0;
}

// Many small subfolders of one folder, names of one file in far apart ones.
bool MakeWideShallow(const QByteArray& root)
{
    for (int i = 0; i < 800; ++i) {
        const QByteArray sub = root + "/s" + QByteArray::number(i);
        if (!MadeTree::Folder(sub) || !MadeTree::Files(sub, 3))
            return false;
    }
    return Link(root + "/s3/f0", root + "/s790/link") &&
           Link(root + "/s3/f0", root + "/s400/link") && Link(root + "/s799/f2", root + "/s1/link");
}

// A chain far deeper than a job reads, a file and a side folder on each
// level, a file of the top linked at the bottom and the other way round.
bool MakeDeepNarrow(const QByteArray& root)
{
    QByteArray level = root;
    for (int depth = 0; depth < 300; ++depth) {
        level += "/d";
        if (!MadeTree::Folder(level) || !MadeTree::Files(level, 2) ||
            !MadeTree::Folder(level + "/side") || !MadeTree::Files(level + "/side", 1))
            return false;
    }
    return Link(root + "/d/f0", level + "/link") && Link(level + "/f1", root + "/d/side/link");
}

// Small folders, then one large enough that several workers size it, then
// small ones again; names of one file in the large folder and in small ones.
bool MakeHugeAmongSmall(const QByteArray& root)
{
    for (int i = 0; i < 60; ++i) {
        const QByteArray sub = root + (i < 30 ? "/a" : "/z") + QByteArray::number(i);
        if (!MadeTree::Folder(sub) || !MadeTree::Folder(sub + "/inner") ||
            !MadeTree::Files(sub + "/inner", 4))
            return false;
        if (i == 30 &&
            !(MadeTree::Folder(root + "/huge") && MadeTree::Files(root + "/huge", 15000)))
            return false;
    }
    return Link(root + "/a2/inner/f1", root + "/huge/early") &&
           Link(root + "/huge/f14000", root + "/z59/inner/late") &&
           Link(root + "/huge/f7", root + "/z40/inner/middle");
}

// One of many small watched folders, with a file of two names.
bool MakeSmallWatch(const QByteArray& root)
{
    return MadeTree::Folder(root) && MadeTree::Files(root, 3) && MadeTree::Folder(root + "/sub") &&
           MadeTree::Files(root + "/sub", 2) && Link(root + "/f1", root + "/sub/link");
}

// What a walk met, one line per entry below the watched folder ("." and
// ".." left out): its path, reported size and kind; the sizes added up.
struct Walked
{
    QStringList met;
    QSet<QString> paths;
    qint64 total = 0;
};

Walked Walk(FolderEnumerator& enumerator, const QByteArray& root)
{
    Walked walked;
    if (enumerator.OpenRoot(root) != FolderEnumerator::RootOpening::Opened)
        return walked;
    std::vector<QByteArray> levels{QByteArray()};
    FolderEntry entry;
    while (!levels.empty()) {
        if (!enumerator.Next(entry)) {
            enumerator.Close();
            levels.pop_back();
            continue;
        }
        if (entry.name == "." || entry.name == "..")
            continue;
        const QByteArray path =
            levels.back() + (levels.size() > 1 ? "/" : "") + entry.name.toByteArray();
        const QString text = QString::fromUtf8(path);
        walked.met << text + QLatin1Char(' ') + QString::number(entry.size) +
                          (entry.isDirectory ? QStringLiteral(" folder") : QString());
        walked.paths.insert(text);
        walked.total += entry.size;
        if (entry.isDirectory &&
            enumerator.OpenChild(entry.name) == FolderEnumerator::ChildOpening::Opened)
            levels.push_back(path);
    }
    return walked;
}

// What GNU find lists below `root`, and the sizes of what is not a folder,
// each file once.
struct Found
{
    QSet<QString> paths;
    qint64 total = -1;
};

Found Find(const QByteArray& root)
{
    QProcess find;
    find.start(QStringLiteral("find"),
               {QString::fromUtf8(root), QStringLiteral("-mindepth"), QStringLiteral("1"),
                QStringLiteral("-printf"), QStringLiteral("%y %i %s %P\\n")});
    Found found;
    if (!find.waitForFinished(60000) || find.exitCode() != 0)
        return found;
    found.total = 0;
    QSet<QByteArray> inodes;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 4)
            continue;
        found.paths.insert(QString::fromUtf8(
            line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3)));
        if (fields[0] != "d" && !inodes.contains(fields[1])) {
            inodes.insert(fields[1]);
            found.total += fields[2].toLongLong();
        }
    }
    return found;
}

} // namespace

class TestReadAheadSpread : public QObject
{
    Q_OBJECT

private slots:
    void init() { State = ProgramState{}; }

    void enumerationsAgreeWithFind_data();
    void enumerationsAgreeWithFind();
    void walkReadsWithNoMoreWorkersThanItsLimit_data();
    void walkReadsWithNoMoreWorkersThanItsLimit();
    void stopWithManyWorkersEndsTheWalkAtOnce_data();
    void stopWithManyWorkersEndsTheWalkAtOnce();
};

void TestReadAheadSpread::enumerationsAgreeWithFind_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("workers");
    for (const char* shape : {"wide shallow", "deep narrow", "huge among small", "small watches"})
        for (const int workers : {1, 2, 4, 16})
            QTest::addRow("%s, %d workers", shape, workers)
                << QString::fromLatin1(shape) << workers;
}

void TestReadAheadSpread::enumerationsAgreeWithFind()
{
    QFETCH(QString, shape);
    QFETCH(int, workers);
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    QByteArrayList roots;
    if (shape == QLatin1String("small watches")) {
        for (int i = 0; i < 30; ++i) {
            roots << base + "/w" + QByteArray::number(i);
            QVERIFY(MakeSmallWatch(roots.back()));
        }
    } else {
        roots << base;
        const QHash<QString, bool (*)(const QByteArray&)> makers{
            {QStringLiteral("wide shallow"), MakeWideShallow},
            {QStringLiteral("deep narrow"), MakeDeepNarrow},
            {QStringLiteral("huge among small"), MakeHugeAmongSmall},
        };
        QVERIFY(makers.value(shape)(base));
    }

    LinuxFolderEnumerator single;
    ParallelFolderEnumerator parallel(workers);
    QList<WatchedRoot> expected;
    for (const QByteArray& root : roots)
        expected.append({.path = root + '/', .exclusions = {}});
    // Twice: the second round takes nothing over from the first.
    for (int round = 0; round < 2; ++round) {
        parallel.Expect(expected);
        for (const QByteArray& root : roots) {
            const Walked alone = Walk(single, root + '/');
            const Walked spread = Walk(parallel, root + '/');
            const Found found = Find(root);
            QVERIFY2(!alone.met.isEmpty() && found.total >= 0, root.constData());
            // Every entry, in the same order, a file of several names sized
            // where the walk first meets it.
            QCOMPARE(spread.met, alone.met);
            QCOMPARE(spread.paths, found.paths);
            QCOMPARE(spread.total, found.total);
            QCOMPARE(alone.total, found.total);
        }
    }
}

void TestReadAheadSpread::walkReadsWithNoMoreWorkersThanItsLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

void TestReadAheadSpread::walkReadsWithNoMoreWorkersThanItsLimit()
{
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(MakeWideShallow(root));
    QVERIFY(MadeTree::Folder(root + "/large") && MadeTree::Files(root + "/large", 13000));
    struct stat rootStat;
    QVERIFY(::stat(root.constData(), &rootStat) == 0);

    // Each reading of a folder takes a while, so that readings side by side
    // would overlap.
    std::atomic<int> reading = 0;
    std::atomic<int> mostAtOnce = 0;
    ParallelFolderEnumerator parallel(16, [&](const std::string&) {
        const int now = ++reading;
        int most = mostAtOnce;
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --reading;
    });
    int asked = 0;
    bool askedOfTheRoot = true;
    parallel.setWorkerLimit([&](int rootFd) {
        struct stat st;
        ++asked;
        askedOfTheRoot = askedOfTheRoot && ::fstat(rootFd, &st) == 0 &&
                         st.st_ino == rootStat.st_ino && st.st_dev == rootStat.st_dev;
        return limit;
    });

    LinuxFolderEnumerator single;
    const Walked expected = Walk(single, root + '/');
    const Walked walked = Walk(parallel, root + '/');
    QCOMPARE(walked.met, expected.met);
    QCOMPARE(walked.total, expected.total);
    QCOMPARE(asked, 1);
    QVERIFY(askedOfTheRoot);
    QVERIFY2(mostAtOnce <= limit,
             qPrintable(QStringLiteral("%1 folders read at once").arg(mostAtOnce.load())));
    QVERIFY(mostAtOnce >= 1);
}

void TestReadAheadSpread::stopWithManyWorkersEndsTheWalkAtOnce_data()
{
    QTest::addColumn<bool>("closing");
    QTest::newRow("Count now") << false;
    QTest::newRow("Close") << true;
}

void TestReadAheadSpread::stopWithManyWorkersEndsTheWalkAtOnce()
{
    QFETCH(bool, closing);
    RunningProgram program;
    program.Folder("A");
    const QByteArray root = program.Path("A");
    QVERIFY(MakeWideShallow(root));
    QVERIFY(MadeTree::Folder(root + "/deep") && MakeDeepNarrow(root + "/deep"));
    std::atomic<int> rootReads = 0;
    std::atomic<int> reads = 0;
    program.Start({});
    Form1->Engine().UseFolderEnumerator(
        std::make_unique<ParallelFolderEnumerator>(16, [&, root](const std::string& path) {
            ++reads;
            if (path == root.toStdString())
                ++rootReads;
        }));
    Form1->Engine().Pump().setSliceMs(MessagePump::DefaultSliceMs);

    // Once the workers are well into the tree, from a timer that fires
    // while the walk lets events run, as a user's click would.
    QElapsedTimer sinceStop;
    QTimer clicker;
    clicker.setInterval(1);
    QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
        if (reads < 200 || program.log->texts[1].isEmpty() ||
            !program.log->texts[1].back().startsWith('('))
            return;
        clicker.stop();
        sinceStop.start();
        QTest::mouseClick(closing ? Form1->cmdClose : Form1->cmdCountNow, Qt::LeftButton);
    });
    clicker.start();
    Form1->Watches().AddWatchRow(root, "A", "");

    if (closing) {
        QVERIFY(QTest::qWaitFor([] { return !Form1->isVisible(); }, 60000));
        QVERIFY(State.Closing);
        QVERIFY(sinceStop.isValid());
        // The window closed once the walk had stopped, the walking text put
        // back as it was.
        const qint64 closedAfter = sinceStop.elapsed();
        QVERIFY2(closedAfter < 2000, qPrintable(QString::number(closedAfter)));
        QCOMPARE(program.log->texts[1].mid(program.log->texts[1].size() - 2),
                 (QByteArrayList{"(---)...", "---"}));
        return;
    }
    // The walk stopped starts again from the watched folder, whose reading
    // comes first, and goes on to the end.
    QVERIFY(QTest::qWaitFor([&] { return rootReads >= 2; }, 60000));
    QVERIFY(sinceStop.isValid());
    const qint64 restartedAfter = sinceStop.elapsed();
    QVERIFY2(restartedAfter < 2000, qPrintable(QString::number(restartedAfter)));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !program.log->texts[1].isEmpty() &&
                   !program.log->texts[1].back().startsWith('(');
        },
        60000));
    const QByteArray shown = program.log->texts[1].back();
    QVERIFY2(shown != "---" && !shown.isEmpty(), shown.constData());
}

BYTETALLY_TEST_MAIN(TestReadAheadSpread)
#include "tst_ReadAheadSpread.moc"
