// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceLock.h"
#include "platform/InstanceName.h"
#include "platform/RuntimeFolder.h"

#include <csignal>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The lock that keeps one window on a list, the name it goes by, and the
// folder it lives in.
class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void oneHolderAtATime();
    void lockOfAKilledProcessIsTakenOver();
    void childProgramsDoNotInheritTheLock();
    void unopenableLockFileFails();

    void trustedFolder_data();
    void trustedFolder();
    void runtimeFolderFallsBackFromAnUntrustedOne();

    void identityOfAFileNotYetMade_data();
    void identityOfAFileNotYetMade();
    void namesDifferByFile();

private:
    // The same path at each call within a test, so that locks made from it compete for one file.
    QString Lock() const { return dir_->filePath(QStringLiteral("list.lock")); }

    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before each test and again for each data row. The new folder replaces the
// last one, which is removed with its files, so no lock file or link carries over.
void TestInstanceLock::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestInstanceLock::oneHolderAtATime()
{
    auto first = std::make_unique<InstanceLock>(Lock());
    InstanceLock second(Lock());
    QCOMPARE(first->TryTake(), InstanceLock::Outcome::Taken);
    // Taking a lock that the same object already holds succeeds again.
    QCOMPARE(first->TryTake(), InstanceLock::Outcome::Taken);
    // The lock belongs to the object and not to the process: a second one in the same process is
    // refused, where a POSIX record lock would let it in.
    QCOMPARE(second.TryTake(), InstanceLock::Outcome::HeldByOther);
    // Destroying the holder releases the lock; there is no separate call for it here.
    first.reset();
    QCOMPARE(second.TryTake(), InstanceLock::Outcome::Taken);
    // The file stays: another process may be about to lock it.
    QVERIFY(QFile::exists(Lock()));
}

// A forked child takes the lock, reports through a pipe and then sleeps until it is killed, so it
// gets no chance to release the lock itself. The parent must be refused before the kill and
// succeed after it.
void TestInstanceLock::lockOfAKilledProcessIsTakenOver()
{
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        InstanceLock lock(Lock());
        const char taken = lock.TryTake() == InstanceLock::Outcome::Taken ? 'y' : 'n';
        // The child must not leave this branch: it would go on through the test as a second copy
        // of the parent. Hence the endless pause after the report.
        [[maybe_unused]] const auto written = ::write(ready[1], &taken, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    // Blocks until the child has tried the lock, which fixes the order of the two. As the parent
    // has closed its own writing end, a child that died early would give 0 bytes here and not a
    // wait without end.
    QCOMPARE(::read(ready[0], &taken, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(taken, 'y');

    InstanceLock lock(Lock());
    QCOMPARE(lock.TryTake(), InstanceLock::Outcome::HeldByOther);
    ::kill(child, SIGKILL);
    int status = 0;
    // kill only sends the signal. Once waitpid returns, the child is gone and its files are
    // closed, so the next attempt does not race with its end.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(lock.TryTake(), InstanceLock::Outcome::Taken);
}

void TestInstanceLock::childProgramsDoNotInheritTheLock()
{
    auto lock = std::make_unique<InstanceLock>(Lock());
    QCOMPARE(lock->TryTake(), InstanceLock::Outcome::Taken);
    // A program the window starts (a file manager) outlives the lock's holder.
    QProcess child;
    // Still running when the lock is released below. Had it inherited the open lock file, the lock
    // could stay held through its copy and `next` would be refused.
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    lock.reset();
    InstanceLock next(Lock());
    QCOMPARE(next.TryTake(), InstanceLock::Outcome::Taken);
    child.kill();
    child.waitForFinished();
}

void TestInstanceLock::unopenableLockFileFails()
{
    // The folder `missing` is not made, so the lock file cannot be created. That must come out as
    // Failed with the system's reason, and not as a lock held by another.
    InstanceLock lock(dir_->filePath(QStringLiteral("missing/list.lock")));
    QCOMPARE(lock.TryTake(), InstanceLock::Outcome::Failed);
    QVERIFY2(lock.ErrorText().contains(QStringLiteral("No such file or directory")),
             qPrintable(lock.ErrorText()));
}

void TestInstanceLock::trustedFolder_data()
{
    // `kind` is either an octal mode for a folder or one of the words link, file and missing,
    // which trustedFolder tells apart.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("why");

    QTest::newRow("own, 0700") << "0700" << true << QString();
    QTest::newRow("own, 0755") << "0755" << false << "is open to other users";
    // One bit for the group, leave to pass through, is enough for a refusal.
    QTest::newRow("own, 0710") << "0710" << false << "is open to other users";
    QTest::newRow("a link to a 0700 folder") << "link" << false << "is not a folder";
    QTest::newRow("a file") << "file" << false << "is not a folder";
    QTest::newRow("missing") << "missing" << false << "No such file or directory";
}

void TestInstanceLock::trustedFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, trusted);
    QFETCH(QString, why);

    const QString path = dir_->filePath(QStringLiteral("runtime"));
    const QByteArray encoded = QFile::encodeName(path);
    if (kind == QLatin1String("link")) {
        // The link's target would pass by itself, so the refusal can come only from the path being
        // a link.
        QVERIFY(::mkdir((encoded + ".real").constData(), 0700) == 0);
        QVERIFY(QFile::link(path + QStringLiteral(".real"), path));
    } else if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind != QLatin1String("missing")) {
        QVERIFY(::mkdir(encoded.constData(), 0700) == 0);
        // chmod sets the exact mode, since mkdir's is cut by the umask. The text is read in base
        // 8: "0755" gives 493, which is 0755.
        QVERIFY(::chmod(encoded.constData(), kind.toUInt(nullptr, 8)) == 0);
    }
    QString reason;
    QCOMPARE(RuntimeFolder::Trusted(path, &reason), trusted);
    QVERIFY2(reason.contains(why), qPrintable(reason));
}

void TestInstanceLock::runtimeFolderFallsBackFromAnUntrustedOne()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QString open = dir_->filePath(QStringLiteral("open"));
    QVERIFY(::mkdir(QFile::encodeName(open).constData(), 0755) == 0);
    // Under a umask such as 077 mkdir alone would make the folder 0700, which is trusted, and
    // there would be nothing to fall back from.
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
    const QString own = QStringLiteral("/tmp/bytetally-%1").arg(::geteuid());

    QString why;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
    const QString fromOpen = RuntimeFolder::Path(&why);
    qputenv("XDG_RUNTIME_DIR", "relative/folder");
    const QString fromRelative = RuntimeFolder::Path(&why);
    // A QTemporaryDir is the user's own with mode 0700, so this one is accepted as it is.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->path()));
    const QString fromTrusted = RuntimeFolder::Path(&why);
    // Put back before the first comparison, as a failing QCOMPARE returns at once. A variable that
    // was not set reads as null and is removed again, not left empty.
    qputenv("XDG_RUNTIME_DIR", saved);
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");

    QCOMPARE(fromOpen, own);
    QCOMPARE(fromRelative, own);
    QCOMPARE(fromTrusted, dir_->path());
    // Left in place, as the program leaves it: another program may be
    // about to lock a file in it.
    QString reason;
    QVERIFY2(RuntimeFolder::Trusted(own, &reason), qPrintable(reason));
}

void TestInstanceLock::identityOfAFileNotYetMade_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("in an existing folder") << "Bytetall.ini";
    QTest::newRow("in folders not yet made") << "config/bytetally/Bytetall.ini";
}

// The identity must be the same through a link, directly and as a relative name, and must not
// change once the file exists; otherwise two windows on one list could go by different names.
void TestInstanceLock::identityOfAFileNotYetMade()
{
    QFETCH(QString, name);
    // The folder through a link, and given with a detour: one identity.
    const QString real = dir_->filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QFile::link(real, dir_->filePath(QStringLiteral("linked"))));
    const QString viaLink = dir_->filePath(QStringLiteral("linked/../linked/") + name);
    const QString direct = real + '/' + name;

    const QByteArray before = InstanceName::Identity(viaLink);
    // The folder is resolved here too, because the temporary folder's own path may lead through a
    // link.
    QCOMPARE(before, QFile::encodeName(QFileInfo(real).canonicalFilePath() + '/' + name));
    QCOMPARE(InstanceName::Identity(direct), before);
    // Now the folders and the file are made, and the same path is asked again.
    QVERIFY(QDir().mkpath(QFileInfo(direct).absolutePath()));
    QFile file(direct);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(InstanceName::Identity(viaLink), before);
    QCOMPARE(InstanceName::For(viaLink), InstanceName::For(direct));

    // A ".." after a link leaves the link's target, as the system takes it.
    QCOMPARE(InstanceName::Identity(dir_->filePath(QStringLiteral("linked/../") + name)),
             QFile::encodeName(QFileInfo(dir_->path()).canonicalFilePath() + '/' + name));

    // A relative name is the current folder's.
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process, so it is set back before the result is
    // compared.
    QVERIFY(QDir::setCurrent(real));
    const QByteArray relative = InstanceName::Identity(name);
    QVERIFY(QDir::setCurrent(saved));
    QCOMPARE(relative, before);
}

void TestInstanceLock::namesDifferByFile()
{
    const QString one = InstanceName::For(dir_->filePath(QStringLiteral("one.ini")));
    const QString two = InstanceName::For(dir_->filePath(QStringLiteral("two.ini")));
    QVERIFY(one != two);
    QVERIFY(one.startsWith(QStringLiteral("bytetally-")));
    // Ten characters of "bytetally-" and 32 more, whatever the length of the path.
    QCOMPARE(one.size(), 10 + 32);
    QCOMPARE(InstanceName::For(dir_->filePath(QStringLiteral("one.ini"))), one);
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_InstanceLock.moc"
