// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VolumeReaders.h"
#include "support/NoAccessOverride.h"

#include <fcntl.h>
#include <QtTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A sysfs of block devices as the kernel lays it out: each device a folder
// under devices/, a whole disk's holding queue/rotational and its
// partitions' folders (each with a "partition" file and no queue), and
// dev/block/MAJ:MIN a relative link to the device's folder.
class FakeSysfs
{
public:
    explicit FakeSysfs(const QString& root) : root_(root) {}

    // A device with a queue of its own: a whole disk, a device-mapper or md
    // device. `folder` is under devices/.
    bool Queue(const QString& folder, dev_t device, const QByteArray& rotational)
    {
        // Link runs only once the flag is written, so a false return means the device is not fully
        // set up. The newline belongs to the value, as in a real sysfs file.
        return Write(folder + QStringLiteral("/queue/rotational"), rotational + '\n') &&
               Link(folder, device);
    }

    bool Partition(const QString& folder, dev_t device)
    {
        // No queue folder is made here: the flag for sda1 can only be found in the folder above
        // it, sda, so the disk has to be added with Queue as well.
        return Write(folder + QStringLiteral("/partition"), "1\n") && Link(folder, device);
    }

    // Public because a test also needs the full path of a file already written, to change its
    // permissions.
    QString Path(const QString& relative) const
    {
        return root_ + QStringLiteral("/devices/") + relative;
    }

private:
    bool Write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = Path(relative);
        QFile file(path);
        // open does not create folders, so mkpath goes first; it also succeeds when the folder is
        // already there, as sda is when sda1 is added. A short write counts as a failure.
        return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(bytes) == bytes.size();
    }

    bool Link(const QString& folder, dev_t device)
    {
        const QString name =
            QStringLiteral("%1/dev/block/%2:%3").arg(root_).arg(major(device)).arg(minor(device));
        // The target is resolved from the link's own folder: two steps up from ROOT/dev/block is
        // ROOT, so 8:1 leads to ROOT/devices/pci0/ata1/block/sda/sda1. symlink fails on a name
        // that exists, so a device number can be linked only once.
        return QDir().mkpath(QFileInfo(name).path()) &&
               ::symlink(qPrintable(QStringLiteral("../../devices/") + folder), qPrintable(name)) ==
                   0;
    }

    QString root_;
};

// Each number that is linked becomes the name of one link, such as 8:0, so no two may be equal.
const dev_t RotatingDisk = makedev(8, 0);
const dev_t RotatingPartition = makedev(8, 1);
const dev_t SolidPartition = makedev(8, 17);
const dev_t Nvme = makedev(259, 0);
const dev_t NvmePartition = makedev(259, 1);
const dev_t MapperOnSolid = makedev(253, 0);
const dev_t RotatingRaid = makedev(9, 0);
// initTestCase makes no link for this one, so a lookup finds nothing under dev/block.
const dev_t Anonymous = makedev(0, 45);
const dev_t Unreadable = makedev(8, 32);
const dev_t VirtioDisk = makedev(254, 0);
const dev_t VirtioPartition = makedev(254, 1);
const dev_t XenDisk = makedev(202, 0);

} // namespace

class TestVolumeReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsTheDevice_data();
    void followsTheDevice();
    void unreadableFlagKeepsEveryWorker();
    void descriptorAsksItsOwnDevice();

private:
    // Filled once by initTestCase and only read after that, so the tests do not depend on each
    // other's order.
    QTemporaryDir sysfs_;
};

void TestVolumeReaders::initTestCase()
{
    QVERIFY(sysfs_.isValid());
    FakeSysfs fake(sysfs_.path());
    QVERIFY(fake.Queue(QStringLiteral("pci0/ata1/block/sda"), RotatingDisk, "1"));
    QVERIFY(fake.Partition(QStringLiteral("pci0/ata1/block/sda/sda1"), RotatingPartition));
    QVERIFY(fake.Queue(QStringLiteral("pci0/ata2/block/sdb"), makedev(8, 16), "0"));
    QVERIFY(fake.Partition(QStringLiteral("pci0/ata2/block/sdb/sdb1"), SolidPartition));
    QVERIFY(fake.Queue(QStringLiteral("pci0/nvme/nvme0/block/nvme0n1"), Nvme, "0"));
    QVERIFY(
        fake.Partition(QStringLiteral("pci0/nvme/nvme0/block/nvme0n1/nvme0n1p1"), NvmePartition));
    // A mapper device says for itself, whatever its partition's disk says.
    QVERIFY(fake.Queue(QStringLiteral("virtual/block/dm-0"), MapperOnSolid, "0"));
    QVERIFY(fake.Queue(QStringLiteral("virtual/block/md0"), RotatingRaid, "1"));
    // Hypervisors' disks say "rotating" by default, whatever is behind them.
    QVERIFY(fake.Queue(QStringLiteral("pci0/0000:00:02.0/virtio1/block/vda"), VirtioDisk, "1"));
    QVERIFY(fake.Partition(QStringLiteral("pci0/0000:00:02.0/virtio1/block/vda/vda1"),
                           VirtioPartition));
    QVERIFY(fake.Queue(QStringLiteral("vbd-51712/block/xvda"), XenDisk, "1"));
    QVERIFY(fake.Queue(QStringLiteral("pci0/ata3/block/sdc"), Unreadable, "1"));
    // The flag says rotating, but its mode is 0: the file exists, yet an ordinary user cannot open
    // it.
    QVERIFY(QFile::setPermissions(fake.Path(QStringLiteral("pci0/ata3/block/sdc/queue/rotational")),
                                  QFileDevice::Permissions()));
}

void TestVolumeReaders::followsTheDevice_data()
{
    // The rows vary the worker count, so that a fixed answer cannot pass for "as many readers as
    // workers".
    QTest::addColumn<dev_t>("device");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("readers");

    QTest::newRow("rotating disk") << RotatingDisk << 15 << VolumeReaders::RotatingDiskReaders;
    QTest::newRow("partition of a rotating disk")
        << RotatingPartition << 8 << VolumeReaders::RotatingDiskReaders;
    // The limit for a rotating disk can only lower the count: one worker stays one reader.
    QTest::newRow("rotating disk, one worker") << RotatingDisk << 1 << 1;
    QTest::newRow("partition of a solid disk") << SolidPartition << 8 << 8;
    QTest::newRow("nvme") << Nvme << 15 << 15;
    QTest::newRow("nvme partition") << NvmePartition << 4 << 4;
    QTest::newRow("device-mapper") << MapperOnSolid << 8 << 8;
    QTest::newRow("md on rotating disks")
        << RotatingRaid << 8 << VolumeReaders::RotatingDiskReaders;
    // The fake flag is "1" for vda and xvda too, yet the full count is expected: for these devices
    // the flag does not decide.
    QTest::newRow("virtio disk") << VirtioDisk << 15 << 15;
    QTest::newRow("virtio partition") << VirtioPartition << 15 << 15;
    QTest::newRow("xen disk") << XenDisk << 8 << 8;
    QTest::newRow("device sysfs does not know") << Anonymous << 8 << 8;
    // At least one reader comes back, even for zero workers.
    QTest::newRow("no worker asked") << Nvme << 0 << 1;
}

void TestVolumeReaders::followsTheDevice()
{
    QFETCH(dev_t, device);
    QFETCH(int, workers);
    QFETCH(int, readers);
    QCOMPARE(VolumeReaders::For(sysfs_.path().toStdString(), device, workers), readers);
}

void TestVolumeReaders::unreadableFlagKeepsEveryWorker()
{
    // Root opens a file whatever its mode, so that power has to be off before For runs, and asUser
    // must live until the call is over.
    NoAccessOverride asUser;
    QVERIFY(asUser.ok());
    QCOMPARE(VolumeReaders::For(sysfs_.path().toStdString(), Unreadable, 8), 8);
}

// The descriptor's own volume decides, as the running system's sysfs
// describes its device.
void TestVolumeReaders::descriptorAsksItsOwnDevice()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const int fd = ::open(qPrintable(folder.path()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Closes the descriptor also when a check below returns early. The guard itself is named
    // close, so the system call needs its :: prefix.
    const auto close = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    QCOMPARE(::fstat(fd, &st), 0);
    // Which disk holds the temporary folder differs between machines, so no fixed count can be
    // expected: the two forms of For are compared with each other, the second given the device
    // that fstat reports.
    for (const int workers : {1, 2, 8, 64})
        QCOMPARE(VolumeReaders::For(fd, workers), VolumeReaders::For("/sys", st.st_dev, workers));
}

QTEST_GUILESS_MAIN(TestVolumeReaders)
#include "tst_VolumeReaders.moc"
