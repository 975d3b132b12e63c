// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"
#include "support/DeepChain.h"
#include "support/LoweredLimit.h"
#include "support/PassWithoutWindow.h"
#include "support/TestMain.h"
#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Counts made while the process is short of descriptors: what holds them,
// and what a count that cannot open a folder for want of one shows.
class TestOutOfDescriptors : public QObject
{
    Q_OBJECT

private slots:
    void manyWatchesUnderALowLimit_data();
    void manyWatchesUnderALowLimit();
    void folderNotOpenedIsRetried_data();
    void folderNotOpenedIsRetried();
};

namespace {

std::unique_ptr<FolderEnumerator> MakeEnumerator(const QString& kind)
{
    if (kind == QLatin1String("single"))
        return std::make_unique<LinuxFolderEnumerator>();
    return std::make_unique<ParallelFolderEnumerator>(4);
}

bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

QString SizeCellToolTip(const WatchList& watches, int row)
{
    return watches.data(watches.index(row - 1, WatchList::SizeColumn), Qt::ToolTipRole).toString();
}

void BothEnumerations()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

} // namespace

void TestOutOfDescriptors::manyWatchesUnderALowLimit_data()
{
    BothEnumerations();
}

void TestOutOfDescriptors::manyWatchesUnderALowLimit()
{
    QFETCH(QString, enumeration);
    // Three times as many watches as the process may open descriptors: a
    // descriptor kept per watch runs out long before the last one.
    constexpr int Watches = 300;
    constexpr int Spare = 100;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QByteArray> roots;
    for (int i = 0; i < Watches; ++i) {
        const QString root = dir.filePath(QStringLiteral("w%1").arg(i));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
        QVERIFY(WriteFile(root + QStringLiteral("/file"), 100));
        QVERIFY(WriteFile(root + QStringLiteral("/sub/file"), 10 + i));
        roots.append(QFile::encodeName(root) + '/');
    }

    ChangeTracker tracker;
    PassWithoutWindow pass(MakeEnumerator(enumeration), &tracker);
    for (int i = 0; i < Watches; ++i)
        pass.Watch(dir.filePath(QStringLiteral("w%1").arg(i)));
    QList<int> recorded;
    pass.scheduler.setPassRecorder(
        [&](const QList<WatchCount>& counts) { recorded.append(int(counts.size())); });

    LoweredLimit limit(Spare);
    QVERIFY(limit.ok());
    // The first pass walks every tree and hands it to the tracker; the
    // second asks the tracker, once it has built them all.
    pass.scheduler.CountPass();
    // Not checked as such: the trees are built at the lowest priority, which a
    // loaded machine may hold up for long; the second pass then walks.
    [[maybe_unused]] const bool built = QTest::qWaitFor(
        [&] {
            return std::all_of(roots.begin(), roots.end(),
                               [&](const QByteArray& root) { return tracker.Ready(root); });
        },
        60000);
    pass.scheduler.CountPass();
    limit.Restore();

    for (int row = 1; row <= Watches; ++row) {
        const QByteArray expected = QByteArray::number(110 + row - 1);
        const QByteArrayList& texts = pass.log.texts[row];
        QVERIFY2(!texts.contains(ProgramState::NoAccessText),
                 qPrintable(QStringLiteral("row %1: %2").arg(row).arg(texts.join(" | "))));
        QCOMPARE(texts.value(texts.size() - 1), expected);
        QCOMPARE(texts.value(1), expected);
    }
    QCOMPARE(recorded, (QList<int>{Watches, Watches}));
}

void TestOutOfDescriptors::folderNotOpenedIsRetried_data()
{
    QTest::addColumn<QString>("enumeration");
    // Descriptors left: none opens not even the watched folder; two open it
    // but run out a few levels down.
    QTest::addColumn<int>("spare");
    QTest::newRow("one thread, the watched folder") << QStringLiteral("single") << 0;
    QTest::newRow("one thread, a folder inside") << QStringLiteral("single") << 2;
    QTest::newRow("parallel, the watched folder") << QStringLiteral("parallel") << 0;
    QTest::newRow("parallel, a folder inside") << QStringLiteral("parallel") << 2;
}

void TestOutOfDescriptors::folderNotOpenedIsRetried()
{
    QFETCH(QString, enumeration);
    QFETCH(int, spare);
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("watched"));
    QVERIFY(QDir().mkdir(root));
    QVERIFY(WriteFile(root + QStringLiteral("/file"), 100));
    QVERIFY(DeepChain::Make(root, 12, 10));

    PassWithoutWindow pass(MakeEnumerator(enumeration));
    pass.Watch(root);
    QList<WatchCount> recorded;
    pass.scheduler.setPassRecorder([&](const QList<WatchCount>& counts) { recorded += counts; });
    const WatchList& watches = pass.window.watches;
    pass.scheduler.CountPass();
    QCOMPARE(pass.log.texts[1], (QByteArrayList{"(---)...", "110"}));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(pass.window.timer1.Interval(), quint32(State.CountInterval) * 1000);

    QVERIFY(WriteFile(root + QStringLiteral("/more"), 1000));
    {
        LoweredLimit limit(spare);
        QVERIFY(limit.ok());
        pass.scheduler.CountPass();
    }
    // Not a smaller total, not "No access!": what was known stays, the
    // tooltip says why, and nothing is recorded.
    QCOMPARE(pass.log.texts[1], (QByteArrayList{"(---)...", "110", "(110)...", "110"}));
    QVERIFY2(SizeCellToolTip(watches, 1).startsWith(SizeToolTip::NotCountedForDescriptors()),
             qPrintable(SizeCellToolTip(watches, 1)));
    QVERIFY(watches.LastCount(1).has_value());
    QCOMPARE(watches.LastCount(1)->Total, 110);
    QCOMPARE(recorded.size(), 1);
    // The next pass comes soon, not an interval later.
    QCOMPARE(pass.window.timer1.Interval(), Scheduler::RetryAfterMs);

    // With descriptors back, that pass counts it.
    pass.scheduler.CountPass();
    QCOMPARE(pass.log.texts[1].mid(4), (QByteArrayList{"(110)...", "1,110"}));
    QVERIFY2(!SizeCellToolTip(watches, 1).contains(SizeToolTip::NotCountedForDescriptors()),
             qPrintable(SizeCellToolTip(watches, 1)));
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded.last().Total, 1110);
    QCOMPARE(pass.window.timer1.Interval(), quint32(State.CountInterval) * 1000);
}

BYTETALLY_TEST_MAIN(TestOutOfDescriptors)
#include "tst_OutOfDescriptors.moc"
