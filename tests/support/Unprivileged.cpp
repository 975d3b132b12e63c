// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unprivileged.h"

#include <cstdio>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// When run as root, forks so that only the child gives up its rights, which a process cannot take
// back once all three of its user ids are changed. The child sends the check's text through a pipe
// as UTF-8, and the parent reads it to the end before it reaps the child. Without root, the check
// runs right here.
QString RunUnprivileged(const std::function<QString()>& check)
{
    if (geteuid() != 0)
        return check();

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        return QStringLiteral("fork failed");
    if (child == 0) {
        close(pipeFds[0]);
        constexpr uid_t nobody = 65534;
        QByteArray result;
        // The user id goes last: changing groups needs the root rights that setresuid gives up.
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            result = "cannot drop privileges";
        else
            result = check().toUtf8();
        [[maybe_unused]] const auto written = write(pipeFds[1], result.constData(), result.size());
        _exit(0);
    }
    // While the parent held its own write end open, read would never report the end.
    close(pipeFds[1]);
    QByteArray result;
    char buffer[512];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, count);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return QStringLiteral("the unprivileged check crashed");
    return QString::fromUtf8(result);
}
