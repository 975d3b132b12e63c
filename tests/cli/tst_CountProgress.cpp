// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountProgress.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <QTest>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The progress line of --count, on a real terminal (a pseudo-terminal the
// test holds both ends of) and on a pipe.
class TestCountProgress : public QObject
{
    Q_OBJECT

private slots:
    void lineOnATerminal();
    void nothingOnAPipe();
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

QTEST_GUILESS_MAIN(TestCountProgress)
#include "tst_CountProgress.moc"
