// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountProgress.h"
#include "cli/HeadlessCount.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// The progress line of --count, on a real terminal (a pseudo-terminal the
// test holds both ends of) and on a pipe.
class TestCountProgress : public QObject
{
    Q_OBJECT

private slots:
    void lineOnATerminal();
    void nothingOnAPipe();
    void finishShowsTheLastFigure();
    void figuresFollowTheCount();
};

namespace {

// Both ends of a pseudo-terminal `columns` wide; the program's end as a
// FILE*.
struct Terminal
{
    int master = -1;
    FILE* stream = nullptr;

    explicit Terminal(unsigned short columns)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ::ioctl(slave, TIOCSWINSZ, &size);
        termios modes{};
        // Bytes as written: no CR LF translation on the way back.
        if (::tcgetattr(slave, &modes) == 0) {
            ::cfmakeraw(&modes);
            ::tcsetattr(slave, TCSANOW, &modes);
        }
        stream = ::fdopen(slave, "w");
    }
    ~Terminal()
    {
        if (stream)
            std::fclose(stream);
        if (master >= 0)
            ::close(master);
    }

    // What reaches the terminal while `work` runs, read as it comes so that
    // the writer never waits on a full terminal.
    QByteArray ReadWhile(const std::function<void()>& work) const
    {
        std::atomic<bool> done = false;
        QByteArray bytes;
        std::thread reader([&] {
            char buffer[4096];
            for (;;) {
                const bool last = done;
                pollfd ready{master, POLLIN, 0};
                if (::poll(&ready, 1, 20) > 0) {
                    const ssize_t count = ::read(master, buffer, sizeof buffer);
                    if (count > 0) {
                        bytes.append(buffer, count);
                        continue;
                    }
                }
                if (last)
                    return;
            }
        });
        work();
        done = true;
        reader.join();
        return bytes;
    }

    // What has reached the terminal so far.
    QByteArray Read() const
    {
        QByteArray bytes;
        char buffer[4096];
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        for (ssize_t count; (count = ::read(master, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, count);
        return bytes;
    }
};

// A clock that moves only when the test moves it.
struct TestClock
{
    qint64 ms = 1000;

    CountProgress::Clock Reader()
    {
        return [this] { return ms; };
    }
};

} // namespace

void TestCountProgress::lineOnATerminal()
{
    Terminal terminal(40);
    QVERIFY(terminal.stream);
    QByteArray folder = "/home/ann/projects/" + QByteArray(60, 'x') + "/the-end";
    {
        TestClock clock;
        CountProgress progress(terminal.stream, clock.Reader());
        QVERIFY(progress.Shown());
        // The first line waits one interval.
        clock.ms += 99;
        progress.Update(10, folder);
        QCOMPARE(terminal.Read(), QByteArray());
        clock.ms += 51;
        progress.Update(1234, folder);
        const QByteArray line = terminal.Read();
        // 1234 entries in 150 ms.
        QVERIFY2(line.startsWith("\r1234 entries, 8226/s  "), line.constData());
        QVERIFY2(line.endsWith("/the-end\x1b[K"), line.constData());
        // Shortened at its start to leave a column free on 40.
        QVERIFY2(line.contains("  ..."), line.constData());
        QCOMPARE(line.size() - 1 - 3, 39);
        // At most ten lines a second, however often it is called.
        clock.ms += 99;
        progress.Update(2000, folder);
        QCOMPARE(terminal.Read(), QByteArray());
        clock.ms += 1;
        progress.Update(2000, folder);
        const QByteArray next = terminal.Read();
        QVERIFY2(next.startsWith("\r2000 entries, 8000/s  "), next.constData());
    }
    // Gone at the end, the cursor back at the start of the line.
    QCOMPARE(terminal.Read(), QByteArray("\r\x1b[K"));
}

void TestCountProgress::nothingOnAPipe()
{
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    FILE* stream = ::fdopen(fds[1], "w");
    QVERIFY(stream);
    {
        TestClock clock;
        CountProgress progress(stream, clock.Reader());
        QVERIFY(!progress.Shown());
        clock.ms += 150;
        progress.Update(1234, "/home/ann");
        progress.Clear();
    }
    std::fclose(stream);
    char buffer[64];
    QCOMPARE(::read(fds[0], buffer, sizeof buffer), ssize_t(0));
    ::close(fds[0]);
}

// The line's last figure is the one it is finished with, however soon
// after the last update; a count too short for any line shows none.
void TestCountProgress::finishShowsTheLastFigure()
{
    Terminal terminal(80);
    QVERIFY(terminal.stream);
    TestClock clock;
    {
        CountProgress progress(terminal.stream, clock.Reader());
        clock.ms += 50;
        progress.Update(10, "/srv");
        progress.Finish(20, "/srv");
        QCOMPARE(terminal.Read(), QByteArray());
    }
    CountProgress progress(terminal.stream, clock.Reader());
    clock.ms += 100;
    progress.Update(1000, "/srv/a");
    QVERIFY(terminal.Read().startsWith("\r1000 entries, "));
    clock.ms += 1;
    progress.Update(1500, "/srv/b");
    QCOMPARE(terminal.Read(), QByteArray());
    progress.Finish(2000, "/srv");
    QCOMPARE(terminal.Read(), QByteArray("\r2000 entries, 19801/s  /srv\x1b[K\r\x1b[K"));
    // Finished, it stays gone.
    progress.Clear();
    QCOMPARE(terminal.Read(), QByteArray());
}

namespace {

// A tree of `folders` folders under `root`, each holding a subfolder and
// `files` files: the entries it holds, or -1 when it could not be made.
qint64 MakeTree(const QString& root, int folders, int files)
{
    qint64 entries = 0;
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/f%1").arg(f);
        if (!QDir().mkpath(folder + QStringLiteral("/sub")))
            return -1;
        entries += 2;
        for (int i = 0; i < files; ++i) {
            QFile file(folder + (i % 2 ? QStringLiteral("/sub/") : QStringLiteral("/")) +
                       QStringLiteral("file%1").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                return -1;
            ++entries;
        }
    }
    return entries;
}

} // namespace

// The figures of the line are the entries the count reports, as the real
// walk finds them: never more at any moment, all of them at the end.
void TestCountProgress::figuresFollowTheCount()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    const qint64 firstEntries = MakeTree(first, 60, 40);
    const qint64 secondEntries = MakeTree(second, 30, 10);
    QVERIFY(firstEntries > 0 && secondEntries > 0);
    QList<WatchCounter::Folder> watches;
    for (const QString& folder : {first, dir.filePath(QStringLiteral("missing")), second})
        watches.append(
            {.Path = QFile::encodeName(folder), .Description = {}, .Exclusions = ExclusionRules()});

    Terminal terminal(200);
    QVERIFY(terminal.stream);
    // The walk looks at the line after every entry, and every look finds an
    // interval gone, so that every figure the count reaches is shown.
    qint64 ms = 0;
    QList<CountResult> results;
    const std::unique_ptr<FolderEnumerator> enumerator = CreateFolderEnumerator();
    const QByteArray shown = terminal.ReadWhile([&] {
        results = HeadlessCount::CountWatches(
            *enumerator, watches, terminal.stream, [&ms] { return ms += 100; }, 0);
    });
    QCOMPARE(results.size(), 3);
    QCOMPARE(qint64(results[0].Count.Entries), firstEntries);
    QCOMPARE(results[1].State, WatchCounter::Status::NotFound);
    QCOMPARE(qint64(results[2].Count.Entries), secondEntries);

    QList<qint64> figures;
    const QRegularExpression line(QStringLiteral("\r(\\d+) entries, "));
    for (auto match = line.globalMatch(QString::fromUtf8(shown)); match.hasNext();)
        figures.append(match.next().captured(1).toLongLong());
    // A figure before each entry the walk handles ("." and ".." too) and
    // one at the end of each watch: the line counts up one by one, through
    // every figure from none to all, and never past the count.
    QVERIFY2(figures.size() > firstEntries + secondEntries, shown.right(200).constData());
    const qint64 all = firstEntries + secondEntries;
    qint64 expected = 0;
    for (const qint64 figure : figures) {
        if (figure == expected - 1)
            continue;
        QVERIFY2(
            figure == expected,
            qPrintable(QStringLiteral("%1 after %2 of %3").arg(figure).arg(expected - 1).arg(all)));
        ++expected;
    }
    // Each watch done shows the run's entries so far; the line goes at the end.
    QVERIFY(figures.contains(firstEntries));
    QCOMPARE(figures.last(), all);
    QCOMPARE(expected, all + 1);
    QVERIFY(shown.endsWith("\r\x1b[K"));
}

QTEST_GUILESS_MAIN(TestCountProgress)
#include "tst_CountProgress.moc"
