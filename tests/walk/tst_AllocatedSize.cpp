// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DeepChain.h"
#include "support/Unprivileged.h"
#include "walk/AllocatedSize.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reference: what `du -s -B1 -x` reports for the folder, or -1.
qint64 DuTotal(const QString& dir)
{
    QProcess du;
    du.start(QStringLiteral("du"),
             {QStringLiteral("-s"), QStringLiteral("-B1"), QStringLiteral("-x"), dir});
    // False also when du cannot be started. The exit status is left unread on purpose of use: du
    // ends with an error after meeting a folder it cannot open, yet still prints its total, which
    // the test with locked folders needs.
    if (!du.waitForFinished(60000))
        return -1;
    bool ok = false;
    // The output is the figure, a tab and the path. Empty output leaves nothing to convert, so
    // `ok` is false and the caller gets -1.
    const qint64 total = du.readAllStandardOutput().split('\t').value(0).toLongLong(&ok);
    return ok ? total : -1;
}

// The bytes are really written, unlike in WriteSparse. Size 0 succeeds too and leaves an empty
// file, since write() then returns 0.
bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A file of `size` bytes with nothing written but its last byte.
bool WriteSparse(const QString& path, qint64 size)
{
    QFile file(path);
    // Seeking past the end and writing one byte leaves a hole before it, so length and allocated
    // blocks differ widely. `size` must be at least 1, as seeking to -1 fails.
    return file.open(QIODevice::WriteOnly) && file.seek(size - 1) && file.write("x", 1) == 1;
}

bool Link(const QString& from, const QString& to)
{
    return ::link(qPrintable(from), qPrintable(to)) == 0;
}

// The target is stored as given and need not exist, which the dangling links in these tests rely
// on.
bool Symlink(const QString& target, const QString& name)
{
    return ::symlink(qPrintable(target), qPrintable(name)) == 0;
}

// Builds the fixture `kind` in `root`, whose neighbour folder `outside` lies
// outside the counted tree.
bool Build(const QString& kind, const QString& root, const QString& outside)
{
    QDir d(root);
    const bool all = kind == QLatin1String("everything");
    // Each step runs only while `ok` holds, so the first failure skips the rest. A `kind` that
    // matches no branch builds nothing and still returns true.
    bool ok = true;
    if (all || kind == QLatin1String("nested")) {
        ok = ok && d.mkpath("n/a/b/c") && d.mkpath("n/x");
        ok = ok && WriteFile(root + "/n/top", 1) && WriteFile(root + "/n/a/b/c/mid", 5000);
        ok = ok && WriteFile(root + "/n/x/big", 70000) && WriteFile(root + "/n/a/zero", 0);
    }
    // Widened before the shift: 5 << 30 is 5368709120, too large for a 32-bit int.
    if (all || kind == QLatin1String("sparse"))
        ok = ok && WriteSparse(root + "/sparse", qint64(5) << 30);
    if (all || kind == QLatin1String("hard links")) {
        // A pair inside the tree counts once; a file whose other name lies
        // outside counts too.
        ok = ok && d.mkpath("h/one") && d.mkpath("h/two");
        ok = ok && WriteFile(root + "/h/one/file", 40000);
        ok = ok && Link(root + "/h/one/file", root + "/h/two/same");
        ok = ok && WriteFile(outside + "/shared", 12000);
        ok = ok && Link(outside + "/shared", root + "/h/shared");
    }
    if (all || kind == QLatin1String("links")) {
        // Neither the big file nor the folder the links point at is counted.
        ok = ok && d.mkpath("s") && WriteFile(outside + "/target", 90000);
        ok = ok && Symlink(outside + "/target", root + "/s/to-file");
        ok = ok && Symlink(outside, root + "/s/to-folder");
        // The 300-letter target names nothing. Some file systems keep only short targets in the
        // inode, so a link this long can take blocks of its own.
        ok = ok && Symlink(QString(300, 'l'), root + "/s/long-target");
    }
    if (all || kind == QLatin1String("empty folder"))
        ok = ok && d.mkpath("empty");
    return ok;
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

// Expected figures come from running du on the same tree, not from constants, because allocated
// blocks depend on the file system.
class TestAllocatedSize : public QObject
{
    Q_OBJECT

private slots:
    void equalsDu_data();
    void equalsDu();
    void unreadableFolderCountsItsOwnBlocks();
    void deepChainWithBoundedDescriptors();
    void folderThatCannotBeRead_data();
    void folderThatCannotBeRead();
};

void TestAllocatedSize::equalsDu_data()
{
    QTest::addColumn<QString>("kind");
    // The row names are also the `kind` values Build compares against, so the two must be changed
    // together.
    for (const char* kind :
         {"nested", "sparse", "hard links", "links", "empty folder", "everything"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestAllocatedSize::equalsDu()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(root) && QDir().mkpath(outside));
    QVERIFY(Build(kind, root, outside));

    const qint64 expected = DuTotal(root);
    // Count reports failure as -1, just as DuTotal does; without this check two failures would
    // compare as equal.
    QVERIFY(expected > 0);
    QCOMPARE(AllocatedSize::Count(QFile::encodeName(root)), expected);
    // Through a link to it, the watched folder is the folder linked to.
    QVERIFY(Symlink(root, dir.path() + QStringLiteral("/named")));
    // The link lies beside `root`, not in it, so creating it after du has run leaves the expected
    // figure valid.
    QCOMPARE(AllocatedSize::Count(QFile::encodeName(dir.path() + QStringLiteral("/named"))),
             expected);
}

void TestAllocatedSize::unreadableFolderCountsItsOwnBlocks()
{
    QTemporaryDir dir;
    // QTemporaryDir grants access to its owner alone. Opening it to everyone lets the code below
    // build its tree under another user.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path();
    // Mode bits do not hold back root, so the check has to run without its privileges. The lambda
    // returns an empty string for success or a message, as QVERIFY's bare return would not compile
    // in it.
    const QString failure = RunUnprivileged([&]() -> QString {
        QDir d(root);
        if (!d.mkpath("a/locked/inner") || !d.mkpath("a/listed-only/inner"))
            return QStringLiteral("cannot build the tree");
        for (const char* name :
             {"/a/before", "/a/locked/hidden", "/a/locked/inner/deeper", "/a/listed-only/file"}) {
            if (!WriteFile(root + name, 30000))
                return QStringLiteral("cannot write ") + name;
        }
        // One folder that cannot be opened, one that can be listed but not
        // searched: du counts the blocks of each folder itself, nothing of
        // what is in it.
        if (::chmod(qPrintable(root + "/a/locked"), 0) != 0 ||
            ::chmod(qPrintable(root + "/a/listed-only"), 0400) != 0)
            return QStringLiteral("chmod failed");
        const qint64 expected = DuTotal(root);
        const qint64 counted = AllocatedSize::Count(QFile::encodeName(root));
        ::chmod(qPrintable(root + "/a/locked"), 0700);
        ::chmod(qPrintable(root + "/a/listed-only"), 0700);
        // Checked only after the modes are restored, so that an early return cannot leave folders
        // that resist removal.
        if (expected <= 0)
            return QStringLiteral("du gave no figure");
        return counted == expected ? QString()
                                   : QStringLiteral("counted %1, du %2").arg(counted).arg(expected);
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestAllocatedSize::deepChainWithBoundedDescriptors()
{
    constexpr int depth = 10000;
    QTemporaryDir dir;
    QVERIFY(DeepChain::Make(dir.path(), depth, 6));
    // At 10000 levels the full path far exceeds PATH_MAX, so removal by ordinary paths would fail.
    // The guard is declared after `dir` and therefore runs before its destructor, also when a
    // check returns early.
    const auto cleanup = qScopeGuard([&] { DeepChain::Remove(dir.path()); });
    QVERIFY(WriteFile(dir.path() + QStringLiteral("/beside"), 20000));

    // du runs before the limit is lowered, because a child process inherits it.
    const qint64 expected = DuTotal(dir.path());
    QVERIFY(expected > 0);
    // Lower the limit so that a walk keeping a descriptor per level fails.
    const int before = OpenDescriptors();
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    struct rlimit lowered = saved;
    // Only the soft limit changes, so it can be raised again without privileges. With 10
    // descriptors counted it becomes 210, far below the 10000 levels.
    lowered.rlim_cur = rlim_t(before + 200);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
    const qint64 counted = AllocatedSize::Count(QFile::encodeName(dir.path()));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Compared after the limit is restored: a failing QCOMPARE returns at once and would leave the
    // low limit to later tests.
    QCOMPARE(counted, expected);
    QCOMPARE(OpenDescriptors(), before);
}

void TestAllocatedSize::folderThatCannotBeRead_data()
{
    QTest::addColumn<QString>("name");
    // No fixture of this name is ever created; the other two rows name entries the test makes
    // afresh for each row.
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("a link to nothing") << QStringLiteral("dangling");
}

void TestAllocatedSize::folderThatCannotBeRead()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.path() + QStringLiteral("/file"), 10));
    QVERIFY(Symlink(dir.path() + QStringLiteral("/nothing"), dir.path() + "/dangling"));
    QCOMPARE(AllocatedSize::Count(QFile::encodeName(dir.path() + QLatin1Char('/') + name)),
             qint64(-1));
}

// No window is needed, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestAllocatedSize)
#include "tst_AllocatedSize.moc"
