// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileError.h"
#include "platform/FileSaver.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An owner and group no one on the machine is, as a user's file looks to
// root.
constexpr uid_t OtherUser = 12345;
// Differs from the user id, so that a mix-up of the two would show in the comparison.
constexpr gid_t OtherGroup = 12346;

// Owner, group and permission bits as stat gives them. The mode tells whether stat worked: it
// stays -1 on failure, which no expected mode equals, while a user and group of 0 could also be
// root's.
struct Status
{
    uid_t uid = 0;
    gid_t gid = 0;
    int mode = -1;
};

Status StatusOf(const QString& fileName)
{
    struct stat status;
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 of a
    // regular file becomes 0644.
    return {status.st_uid, status.st_gid, int(status.st_mode & 07777)};
}

// A file that cannot be opened reads as empty, so only a comparison with text that is not empty
// proves it is there.
QByteArray Contents(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes `fileName` with `text`, `mode`, and with `owner` (when not -1) its
// owner and group.
bool MakeFile(const QString& fileName, const QByteArray& text, int mode, int owner = -1)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    // Closing writes out what QFile still buffers, before the file changes owner and mode.
    file.close();
    const QByteArray name = QFile::encodeName(fileName);
    if (owner >= 0 && ::chown(name.constData(), uid_t(owner), OtherGroup) != 0)
        return false;
    // Set by chmod because the mode a file is created with is cut by the umask. It comes after
    // chown, which may clear set-id bits.
    return ::chmod(name.constData(), mode_t(mode)) == 0;
}

// Nothing but `names` in `folder`: no temporary file is left behind.
QStringList FilesIn(const QString& folder)
{
    // Hidden files are listed too, since a temporary file's name may start with a dot.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestFileSaver : public QObject
{
    Q_OBJECT

private slots:
    void keepsOwnerGroupAndMode_data();
    void keepsOwnerGroupAndMode();
    void newFileGetsTheUmaskMode();
    void ownerThatCannotBeKept_data();
    void ownerThatCannotBeKept();
};

void TestFileSaver::keepsOwnerGroupAndMode_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("readableByAll");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("savedMode");

    // Two owners, five modes, with and without ReadableByAll: twenty rows. ReadableByAll adds the
    // read bits and takes none away, so 0600 and 0640 are saved as 0644 while 0664 and 0755 stay.
    for (const bool other : {false, true}) {
        const char* owner = other ? "another user's" : "own";
        for (const int mode : {0644, 0664, 0600, 0640, 0755}) {
            QTest::addRow("%s file, mode %o", owner, mode) << other << false << mode << mode;
            QTest::addRow("%s file, mode %o, readable by all", owner, mode)
                << other << true << mode << (mode | 0444);
        }
    }
}

void TestFileSaver::keepsOwnerGroupAndMode()
{
    QFETCH(bool, otherOwner);
    QFETCH(bool, readableByAll);
    QFETCH(int, mode);
    QFETCH(int, savedMode);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("file"));
    QVERIFY(MakeFile(fileName, "old\n", mode, otherOwner ? int(OtherUser) : -1));
    // Taken from the file itself and not assumed, as the group of an own file depends on the
    // system and the folder.
    const Status before = StatusOf(fileName);
    // A private umask, which must not reach a file that exists.
    const mode_t savedMask = ::umask(077);
    FileSaver saver(fileName);
    if (readableByAll)
        saver.ReadableByAll();
    // QFAIL returns from the test, so the umask is put back before it; otherwise 077 would stay in
    // force for the tests that follow.
    try {
        saver.Save("new\n");
    } catch (const FileError& error) {
        ::umask(savedMask);
        QFAIL(qPrintable(error.description()));
    }
    ::umask(savedMask);

    const Status after = StatusOf(fileName);
    QCOMPARE(after.uid, before.uid);
    QCOMPARE(after.gid, before.gid);
    QCOMPARE(after.mode, savedMode);
    QCOMPARE(Contents(fileName), QByteArray("new\n"));
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("file")});
}

void TestFileSaver::newFileGetsTheUmaskMode()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("file"));
    // A new file starts from 0666, and the umask 027 leaves 0640. ReadableByAll then adds 0444,
    // which makes 0644 in spite of the umask.
    const mode_t savedMask = ::umask(027);
    FileSaver(fileName).Save("new\n");
    const Status plain = StatusOf(fileName);
    // Without this the second save would find a file and keep its mode, and not show what a new
    // one gets.
    QVERIFY(QFile::remove(fileName));
    FileSaver(fileName).ReadableByAll().Save("new\n");
    ::umask(savedMask);

    QCOMPARE(plain.mode, 0640);
    QCOMPARE(plain.uid, ::geteuid());
    QCOMPARE(StatusOf(fileName).mode, 0644);
}

void TestFileSaver::ownerThatCannotBeKept_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("secondName");
    QTest::addColumn<bool>("ownerKept");

    // Written in place, the file keeps what a new one cannot have.
    QTest::newRow("in place allowed") << true << false << true;
    // A rewrite in place would change the other name too.
    QTest::newRow("in place allowed, file with a second name") << true << true << false;
    // Replaced whole, as a file that is read by others while it is written
    // must be: the saver's, with the old mode.
    QTest::newRow("never in place") << false << false << false;
}

// Three users take part: root sets up and checks, OtherUser owns the file, and the save runs as a
// third, who may write the file but cannot give a new one to its owner. So the owner survives only
// if the file is rewritten in place.
void TestFileSaver::ownerThatCannotBeKept()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, secondName);
    QFETCH(bool, ownerKept);
    if (::geteuid() != 0)
        QSKIP("needs root, to give the file to another user and save as a third");

    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Opened up, it lets the unprivileged
    // saver reach the file and put a new one in its place.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString fileName = dir.filePath(QStringLiteral("file"));
    const QString otherName = dir.filePath(QStringLiteral("other"));
    // Another user's file that anyone may write, in a folder anyone may write.
    QVERIFY(MakeFile(fileName, "old text\n", 0666, int(OtherUser)));
    // A hard link: both names lead to the same file, so writing in place through one would show
    // under the other.
    if (secondName)
        QVERIFY(::link(QFile::encodeName(fileName).constData(),
                       QFile::encodeName(otherName).constData()) == 0);

    // The error is caught inside the function and handed back as text, empty when the save worked,
    // so that the test fails out here with the reason.
    const QString failure = RunUnprivileged([&]() -> QString {
        FileSaver saver(fileName);
        if (inPlace)
            saver.AllowInPlace();
        try {
            saver.Save("new\n");
        } catch (const FileError& error) {
            return QStringLiteral("save failed: ") + error.description();
        }
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const Status after = StatusOf(fileName);
    // A file replaced whole belongs to the user the save ran as, 65534; one written in place still
    // belongs to OtherUser. The mode is 0666 either way.
    QCOMPARE(after.uid, ownerKept ? OtherUser : uid_t(65534));
    QCOMPARE(after.mode, 0666);
    QCOMPARE(Contents(fileName), QByteArray("new\n"));
    // The old text under the other name shows that `file` now names a new file and the old one was
    // not touched.
    if (secondName)
        QCOMPARE(Contents(otherName), QByteArray("old text\n"));
    QCOMPARE(FilesIn(dir.path()).size(), secondName ? 2 : 1);
}

BYTETALLY_TEST_MAIN(TestFileSaver)
#include "tst_FileSaver.moc"
