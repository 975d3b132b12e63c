// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/PrivateMounts.h"
#include "support/Unprivileged.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why this process cannot mount, or empty.
QString& MountRefusal()
{
    static QString refusal;
    return refusal;
}

// The reference: what `du -s -B1 -x` reports for the folder, or -1.
qint64 DuTotal(const QString& dir)
{
    QProcess du;
    du.start(QStringLiteral("du"),
             {QStringLiteral("-s"), QStringLiteral("-B1"), QStringLiteral("-x"), dir});
    if (!du.waitForFinished(60000))
        return -1;
    bool ok = false;
    const qint64 total = du.readAllStandardOutput().split('\t').value(0).toLongLong(&ok);
    return ok ? total : -1;
}

bool WriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A file of `size` bytes with nothing written but its last byte.
bool WriteSparse(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.seek(size - 1) && file.write("x", 1) == 1;
}

bool Link(const QString& from, const QString& to)
{
    return ::link(qPrintable(from), qPrintable(to)) == 0;
}

bool Symlink(const QString& target, const QString& name)
{
    return ::symlink(qPrintable(target), qPrintable(name)) == 0;
}

// Builds the fixture `kind` in `root`, whose neighbour folder `outside` lies
// outside the counted tree: empty on success, else why not (or why it
// cannot be built here).
QString Build(const QString& kind, const QString& root, const QString& outside)
{
    QDir d(root);
    const bool all = kind == QLatin1String("everything");
    bool ok = true;
    if (all || kind == QLatin1String("nested")) {
        ok = ok && d.mkpath("n/a/b/c") && d.mkpath("n/x");
        ok = ok && WriteFile(root + "/n/top", 1) && WriteFile(root + "/n/a/b/c/mid", 5000);
        ok = ok && WriteFile(root + "/n/x/big", 70000) && WriteFile(root + "/n/a/zero", 0);
    }
    if (all || kind == QLatin1String("sparse"))
        ok = ok && WriteSparse(root + "/sparse", qint64(5) << 30);
    if (all || kind == QLatin1String("hard links")) {
        // A pair inside the tree counts once; a file whose other name lies
        // outside counts too.
        ok = ok && d.mkpath("h/one") && d.mkpath("h/two");
        ok = ok && WriteFile(root + "/h/one/file", 40000);
        ok = ok && Link(root + "/h/one/file", root + "/h/two/same");
        ok = ok && Link(root + "/h/one/file", root + "/h/one/again");
        ok = ok && WriteFile(outside + "/shared", 12000);
        ok = ok && Link(outside + "/shared", root + "/h/shared");
    }
    if (all || kind == QLatin1String("links")) {
        // Neither the big file nor the folder the links point at is counted.
        ok = ok && d.mkpath("s") && WriteFile(outside + "/target", 90000);
        ok = ok && Symlink(outside + "/target", root + "/s/to-file");
        ok = ok && Symlink(outside, root + "/s/to-folder");
        ok = ok && Symlink(QString(300, 'l'), root + "/s/long-target");
    }
    if (all || kind == QLatin1String("many entries")) {
        // A folder large enough to take several reads, its sizes looked up
        // by several workers.
        ok = ok && d.mkpath("many");
        for (int i = 0; ok && i < 13000; ++i)
            ok = WriteFile(root + QStringLiteral("/many/f%1").arg(i), i % 7 == 0 ? 5000 : 1);
    }
    if (all || kind == QLatin1String("empty folder"))
        ok = ok && d.mkpath("empty");
    if (!ok)
        return QStringLiteral("cannot build the tree");
    if (all || kind == QLatin1String("another volume")) {
        // du -x leaves the mount point out whole, its own blocks too.
        if (!MountRefusal().isEmpty())
            return QStringLiteral("cannot mount here (") + MountRefusal() + ')';
        if (!d.mkpath("v/m") || !WriteFile(root + "/v/beside", 3000))
            return QStringLiteral("cannot build the tree");
        if (const QString refused = MountTmpfs(QFile::encodeName(root + "/v/m"));
            !refused.isEmpty())
            return QStringLiteral("cannot mount here (") + refused + ')';
        if (!WriteFile(root + "/v/m/on-the-mount", 200000))
            return QStringLiteral("cannot write on the mount");
    }
    return {};
}

std::unique_ptr<FolderEnumerator> Make(const QString& kind)
{
    if (kind == QLatin1String("parallel"))
        return std::make_unique<ParallelFolderEnumerator>(3);
    return std::make_unique<LinuxFolderEnumerator>();
}

// The space on disk the walk finds for the tree at `root`, or -1 when the
// folder did not open.
qint64 Allocated(FolderEnumerator& enumerator, const QString& root)
{
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    if (scan.CountFolder(QFile::encodeName(root), total) != FolderEnumerator::RootOpening::Opened)
        return -1;
    return scan.Findings().allocated;
}

const QStringList Enumerations{QStringLiteral("single"), QStringLiteral("parallel")};

} // namespace

// Every walk's space on disk is what du -s -B1 -x reports: every entry's
// blocks, folders and the watched folder included, each inode once, other
// volumes left out.
class TestSpaceOnDisk : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        State = ProgramState{};
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }
    // The mount goes before the folder it is in.
    void cleanup()
    {
        for (const QString& point : mounted_)
            ::umount2(qPrintable(point), MNT_DETACH);
        mounted_.clear();
        dir_.reset();
    }

    void equalsDu_data();
    void equalsDu();
    void unreadableFoldersCountTheirOwnBlocks_data();
    void unreadableFoldersCountTheirOwnBlocks();

private:
    std::optional<QTemporaryDir> dir_;
    QStringList mounted_;
};

void TestSpaceOnDisk::equalsDu_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<QString>("kind");
    for (const QString& enumeration : Enumerations) {
        for (const char* kind : {"nested", "sparse", "hard links", "links", "many entries",
                                 "empty folder", "another volume", "everything"})
            QTest::addRow("%s, %s", qPrintable(enumeration), kind)
                << enumeration << QString::fromLatin1(kind);
    }
}

void TestSpaceOnDisk::equalsDu()
{
    QFETCH(QString, enumeration);
    QFETCH(QString, kind);
    // Without links, as the mount table names its folders.
    const QString base = QFileInfo(dir_->path()).canonicalFilePath();
    const QString root = base + QStringLiteral("/tree");
    const QString outside = base + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(root) && QDir().mkpath(outside));
    mounted_ << root + QStringLiteral("/v/m");
    if (const QString refused = Build(kind, root, outside); !refused.isEmpty()) {
        if (refused.startsWith(QLatin1String("cannot mount")))
            QSKIP(qPrintable(refused));
        QFAIL(qPrintable(refused));
    }

    const qint64 expected = DuTotal(root);
    QVERIFY(expected > 0);
    QCOMPARE(Allocated(*Make(enumeration), root), expected);
    // With a trailing separator, as the count pass gives it.
    QCOMPARE(Allocated(*Make(enumeration), root + '/'), expected);
    // Through a link to it, the watched folder is the folder linked to.
    QVERIFY(Symlink(root, base + QStringLiteral("/named")));
    QCOMPARE(Allocated(*Make(enumeration), base + QStringLiteral("/named")), expected);
}

void TestSpaceOnDisk::unreadableFoldersCountTheirOwnBlocks_data()
{
    QTest::addColumn<QString>("enumeration");
    for (const QString& enumeration : Enumerations)
        QTest::newRow(qPrintable(enumeration)) << enumeration;
}

void TestSpaceOnDisk::unreadableFoldersCountTheirOwnBlocks()
{
    QFETCH(QString, enumeration);
    QVERIFY(QFile::setPermissions(dir_->path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir_->path();
    const QString failure = RunUnprivileged([&]() -> QString {
        QDir d(root);
        if (!d.mkpath("a/locked/inner") || !d.mkpath("a/listed-only/inner") ||
            !d.mkpath("a/locked-big"))
            return QStringLiteral("cannot build the tree");
        for (const char* name :
             {"/a/before", "/a/locked/hidden", "/a/locked/inner/deeper", "/a/listed-only/file"}) {
            if (!WriteFile(root + name, 30000))
                return QStringLiteral("cannot write ") + name;
        }
        // A folder grown past its first block: its own blocks are more than
        // the smallest folder's.
        for (int i = 0; i < 300; ++i) {
            if (!WriteFile(root + QStringLiteral("/a/locked-big/%1")
                                      .arg(QString(60, 'f') + QString::number(i)),
                           0))
                return QStringLiteral("cannot write in locked-big");
        }
        // Folders that cannot be opened, one that can be listed but not
        // searched: du counts the blocks of each folder itself, nothing of
        // what is in it.
        if (::chmod(qPrintable(root + "/a/locked"), 0) != 0 ||
            ::chmod(qPrintable(root + "/a/locked-big"), 0) != 0 ||
            ::chmod(qPrintable(root + "/a/listed-only"), 0400) != 0)
            return QStringLiteral("chmod failed");
        const qint64 expected = DuTotal(root);
        const qint64 counted = Allocated(*Make(enumeration), root);
        ::chmod(qPrintable(root + "/a/locked"), 0700);
        ::chmod(qPrintable(root + "/a/locked-big"), 0700);
        ::chmod(qPrintable(root + "/a/listed-only"), 0700);
        if (expected <= 0)
            return QStringLiteral("du gave no figure");
        return counted == expected ? QString()
                                   : QStringLiteral("counted %1, du %2").arg(counted).arg(expected);
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

int main(int argc, char** argv)
{
    // While the process has one thread: the namespace asks for it. Only as
    // root: a user namespace of its own would keep the unprivileged checks
    // from becoming "nobody".
    MountRefusal() = ::geteuid() == 0 ? EnterPrivateMountNamespace() : QStringLiteral("not root");
    QCoreApplication app(argc, argv);
    TestSpaceOnDisk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SpaceOnDisk.moc"
