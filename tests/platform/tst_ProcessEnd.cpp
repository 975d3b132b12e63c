// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BackgroundPriority.h"
#include "platform/ProcessEnd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <QtTest>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TestProcessEnd : public QObject
{
    Q_OBJECT

private slots:
    void endsWithItsStatusAndLeavesNothing();
};

namespace {

// In the child: a background thread at work on memory of its own, output
// not yet flushed, then the quick end.
[[noreturn]] void EndWhileAtWork(int out)
{
    ::dup2(out, STDOUT_FILENO);
    std::atomic<bool> started = false;
    std::thread([&] {
        BackgroundPriority::LowerThisThread();
        std::vector<char> memory(64 << 20, 1);
        started = true;
        for (volatile char* at = memory.data();; at = at == &memory.back() ? memory.data() : at + 1)
            *at = char(*at + 1);
    }).detach();
    while (!started)
        std::this_thread::yield();
    std::fputs("not flushed yet", stdout);
    ProcessEnd::Now(7);
}

} // namespace

void TestProcessEnd::endsWithItsStatusAndLeavesNothing()
{
    // What the child leaves behind comes to this process, to be seen.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    int pipe[2];
    QVERIFY(::pipe(pipe) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipe[0]);
        EndWhileAtWork(pipe[1]);
    }
    ::close(pipe[1]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 7);

    QByteArray out;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, got);
    ::close(pipe[0]);
    QCOMPARE(out, QByteArray("not flushed yet"));

    // The helper that freed the memory was there, and has ended too.
    pid_t helper = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            helper = ::waitpid(-1, &status, WNOHANG);
            return helper != 0;
        },
        30000));
    QVERIFY2(helper > 0, "no helper was left to free the memory");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(::waitpid(-1, &status, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

QTEST_APPLESS_MAIN(TestProcessEnd)
#include "tst_ProcessEnd.moc"
