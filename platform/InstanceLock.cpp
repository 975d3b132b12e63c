// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QFile>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

InstanceLock::InstanceLock(const QString& lockFile) : file_(lockFile) {}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

InstanceLock::Outcome InstanceLock::TryTake()
{
    if (fd_ >= 0)
        return Outcome::Taken;
    // Close-on-exec: a file manager the window starts must not inherit the
    // lock and keep the list locked after the window has closed.
    const int fd = ::open(QFile::encodeName(file_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("cannot open %1: %2").arg(file_, SystemText(errno));
        return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return Outcome::Taken;
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Outcome::HeldByOther;
    error_ = QStringLiteral("cannot lock %1: %2").arg(file_, SystemText(error));
    return Outcome::Failed;
}
