// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PrivateMounts.h"
#include "support/Unprivileged.h"
#include "TrackingFixture.h"

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString& MountRefusal()
{
    static QString refusal;
    return refusal;
}

bool WriteAt(const QByteArray& path, qint64 offset, qint64 size)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadWrite) && file.seek(offset) &&
           file.write(QByteArray(size, 'x')) == size;
}

bool Link(const QByteArray& from, const QByteArray& to)
{
    return ::link(from.constData(), to.constData()) == 0;
}

// Builds the fixture `kind` in `root` (`outside` lies beside it): empty when
// done, else why not.
QString Build(const QString& kind, const QByteArray& root, const QByteArray& outside)
{
    const bool ok = [&] {
        if (kind == "sparse")
            return WriteAt(root + "/sparse", (qint64(5) << 30) - 1, 1);
        if (kind == "hard links")
            return ::mkdir((root + "/one").constData(), 0755) == 0 &&
                   ::mkdir((root + "/two").constData(), 0755) == 0 &&
                   AppendBytes(root + "/one/file", 40000) &&
                   Link(root + "/one/file", root + "/two/same") &&
                   AppendBytes(outside + "/shared", 12000) &&
                   Link(outside + "/shared", root + "/one/shared") &&
                   AppendBytes(root + "/two/single", 9000);
        if (kind == "growing folder")
            return ::mkdir((root + "/many").constData(), 0755) == 0 &&
                   AppendBytes(root + "/many/first", 10);
        if (kind == "growing file")
            return AppendBytes(root + "/file", 100);
        if (kind == "tmpfs inside")
            return ::mkdir((root + "/mnt").constData(), 0755) == 0 &&
                   ::mkdir((root + "/later").constData(), 0755) == 0 &&
                   AppendBytes(root + "/here", 5000);
        return false;
    }();
    if (!ok)
        return QStringLiteral("cannot build the fixture");
    if (kind == "tmpfs inside") {
        if (!MountRefusal().isEmpty())
            return MountRefusal();
        if (const QString refused = MountTmpfs(root + "/mnt"); !refused.isEmpty())
            return refused;
        if (!AppendBytes(root + "/mnt/on-the-mount", 70000))
            return QStringLiteral("cannot write on the mount");
    }
    return {};
}

// The change made to the fixture `kind` once the tree is built.
bool Change(const QString& kind, const QByteArray& root, int round)
{
    if (kind == "sparse") {
        // Blocks for a hole written into, then a longer hole after the end.
        return round == 0 ? WriteAt(root + "/sparse", qint64(1) << 30, 1 << 20)
                          : ::truncate((root + "/sparse").constData(), qint64(9) << 30) == 0;
    }
    if (kind == "hard links") {
        // A third name for a file with one, then one name of the pair gone.
        return round == 0 ? Link(root + "/two/single", root + "/one/single-again")
                          : ::unlink((root + "/two/same").constData()) == 0;
    }
    if (kind == "growing folder") {
        // Enough entries for the folder's own blocks to grow.
        for (int i = 0; i < 1500; ++i) {
            if (!AppendBytes(root + "/many/entry-with-a-long-name-" + QByteArray::number(round) +
                                 '-' + QByteArray::number(i),
                             0))
                return false;
        }
        return true;
    }
    if (kind == "growing file")
        return AppendBytes(root + "/file", round == 0 ? 100000 : 3);
    if (kind == "tmpfs inside") {
        // Files on the mount add nothing; a second mount appears.
        return round == 0 ? AppendBytes(root + "/mnt/more", 50000) && AppendBytes(root + "/x", 1)
                          : MountTmpfs(root + "/later").isEmpty() &&
                                AppendBytes(root + "/later/on-it", 8000);
    }
    return false;
}

// Empty when the tracker's space on disk for `path` is what du reports, and
// its count what the reference walk finds; else what differs, `when`.
QString AgreesWithDu(ChangeTracker& tracker, const QByteArray& path, const QString& when)
{
    int fellBack = 0;
    if (!WaitUntilReady(tracker, path))
        return when + QStringLiteral(": the tree is never built");
    const std::optional<ChangeTracker::Count> count = CountOrRebuilt(tracker, path, fellBack);
    if (!count)
        return when + QStringLiteral(": the tracker walks in full");
    const qint64 du = DuAllocated(path);
    const auto walked = ReferenceWalk::Of(path);
    if (count->findings.allocated != du || ReferenceWalk::Of(count) != walked)
        return when +
               QStringLiteral(": du %1, reference %2; tracked %3")
                   .arg(du)
                   .arg(QString::fromUtf8(ReferenceWalk::Describe(walked)))
                   .arg(QString::fromUtf8(ReferenceWalk::Describe(ReferenceWalk::Of(count))));
    return {};
}

// root/open/f, root/locked (no access, a file inside), root/listed (listed
// but not searched: two files and a folder), root/searched (searched but not
// listed), all made by the unprivileged user.
QString MakeUnreadable(const QByteArray& root)
{
    for (const char* folder : {"/open", "/locked", "/listed/inner", "/searched"}) {
        if (!QDir().mkpath(QString::fromLocal8Bit(root + folder)))
            return QStringLiteral("cannot make ") + folder;
    }
    for (const char* file : {"/open/f", "/locked/g", "/listed/h", "/listed/i", "/searched/j"}) {
        if (!AppendBytes(root + file, 3000))
            return QStringLiteral("cannot write ") + file;
    }
    if (::chmod((root + "/locked").constData(), 0) != 0 ||
        ::chmod((root + "/listed").constData(), 0444) != 0 ||
        ::chmod((root + "/searched").constData(), 0111) != 0)
        return QStringLiteral("chmod failed");
    return {};
}

} // namespace

class TestTrackedSpace : public QObject
{
    Q_OBJECT

private slots:
    void spaceIsWhatDuReports_data();
    void spaceIsWhatDuReports();
    void unreadableFoldersCountTheirOwnBlocks();
};

void TestTrackedSpace::spaceIsWhatDuReports_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"sparse", "hard links", "growing folder", "growing file", "tmpfs inside"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// After the build and after each of two changes, the tracked space on disk
// is what du -s -B1 -x reports for the folder.
void TestTrackedSpace::spaceIsWhatDuReports()
{
    QFETCH(QString, kind);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray root = base.path().toLocal8Bit() + "/watched";
    const QByteArray outside = base.path().toLocal8Bit() + "/outside";
    QVERIFY(::mkdir(root.constData(), 0755) == 0);
    QVERIFY(::mkdir(outside.constData(), 0755) == 0);
    if (const QString refused = Build(kind, root, outside); !refused.isEmpty()) {
        if (kind == "tmpfs inside")
            QSKIP(qPrintable(refused));
        QFAIL(qPrintable(refused));
    }
    ChangeTracker tracker;
    tracker.Track(root);
    QString failed = AgreesWithDu(tracker, root, "built");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(Change(kind, root, round));
        failed = AgreesWithDu(tracker, root, QStringLiteral("change %1").arg(round + 1));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    if (kind == "tmpfs inside") {
        for (const char* mount : {"/mnt", "/later"})
            ::umount((root + mount).constData());
    }
}

// As a user whom permissions hold: du counts the blocks of the folders it
// cannot read, and none of what is in them; so does the tracker, also once
// one of them is opened.
void TestTrackedSpace::unreadableFoldersCountTheirOwnBlocks()
{
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = dir.path().toLocal8Bit() + "/watched";
    const QString failed = RunUnprivileged([&]() -> QString {
        if (::mkdir(root.constData(), 0755) != 0)
            return QStringLiteral("cannot make the watched folder");
        if (const QString made = MakeUnreadable(root); !made.isEmpty())
            return made;
        ChangeTracker tracker;
        tracker.Track(root);
        QString agrees = AgreesWithDu(tracker, root, "built");
        if (agrees.isEmpty()) {
            if (::chmod((root + "/locked").constData(), 0755) != 0 ||
                !AppendBytes(root + "/open/more", 20000))
                return QStringLiteral("cannot change the tree");
            agrees = AgreesWithDu(tracker, root, "opened");
        }
        ::chmod((root + "/locked").constData(), 0755);
        ::chmod((root + "/listed").constData(), 0755);
        ::chmod((root + "/searched").constData(), 0755);
        QDir(QString::fromLocal8Bit(root)).removeRecursively();
        return agrees;
    });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

int main(int argc, char** argv)
{
    // While the process has one thread: the namespace asks for it.
    MountRefusal() = EnterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestTrackedSpace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TrackedSpace.moc"
