// SPDX-License-Identifier: GPL-3.0-or-later
#include "TrackingFixture.h"

#include <malloc.h>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Bytes the allocator has handed out and not had back, on every thread.
qint64 HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// A small watched folder: two files, and a folder holding one more.
bool MakeSmallTree(const QByteArray& root)
{
    return ::mkdir(root.constData(), 0755) == 0 && AppendBytes(root + "/a", 1) &&
           AppendBytes(root + "/b", 2) && ::mkdir((root + "/sub").constData(), 0755) == 0 &&
           AppendBytes(root + "/sub/c", 3);
}

} // namespace

class TrackingMemory : public QObject
{
    Q_OBJECT

private slots:
    // A list of thousands of small watches is tracked in a few megabytes:
    // what the tracker keeps of a tree grows with the tree, and nothing of
    // the size of a folder read stays with it.
    void smallTreesCostLittle()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps its own books");
#endif
        constexpr int trees = 200;
        constexpr qint64 perTreeAtMost = 8 * 1024;
        QTemporaryDir base;
        QVERIFY(base.isValid());
        QByteArrayList roots;
        for (int i = 0; i <= trees; ++i) {
            roots << base.path().toLocal8Bit() + "/w" + QByteArray::number(i);
            QVERIFY(MakeSmallTree(roots.back()));
        }
        ChangeTracker tracker;
        // The first tree brings what the thread keeps for all of them.
        tracker.Track(roots[0]);
        QVERIFY(WaitUntilReady(tracker, roots[0]));
        QVERIFY(tracker.Update(roots[0]) == 6);
        const qint64 before = HeapInUse();

        for (int i = 1; i <= trees; ++i)
            tracker.Track(roots[i]);
        for (int i = 1; i <= trees; ++i) {
            QVERIFY(WaitUntilReady(tracker, roots[i]));
            QCOMPARE(tracker.Update(roots[i]), std::optional<qint64>(6));
        }
        const qint64 perTree = (HeapInUse() - before) / trees;
        QVERIFY2(perTree <= perTreeAtMost,
                 qPrintable(QStringLiteral("%1 bytes a tree").arg(perTree)));
    }
};

QTEST_GUILESS_MAIN(TrackingMemory)
#include "tst_TrackingMemory.moc"
