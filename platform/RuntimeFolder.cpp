// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimeFolder {

bool Trusted(const QString& folder, QString* why)
{
    struct stat st;
    // lstat describes a link itself and not its target, so a link to a private folder fails the
    // directory test below.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        *why = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Any group or other bit refuses the folder: mode 0750 leaves 050 after the mask, 0700 leaves
    // 0.
    if (!S_ISDIR(st.st_mode))
        *why = QStringLiteral("%1 is not a folder").arg(folder);
    else if (st.st_uid != ::geteuid())
        *why = QStringLiteral("%1 belongs to another user").arg(folder);
    else if ((st.st_mode & 077) != 0)
        *why = QStringLiteral("%1 is open to other users").arg(folder);
    else
        return true;
    return false;
}

QString Path(QString* why)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString rejected;
    // The reason goes to `rejected`, not `why`, so falling back to a good /tmp folder leaves `why`
    // untouched.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && Trusted(runtime, &rejected))
        return runtime;
    const QString own = QStringLiteral("/tmp/bytetally-%1").arg(::geteuid());
    // An existing folder is kept only if it passes the same checks: someone
    // else may have made it first.
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (Trusted(own, why))
        return own;
    // `why` already holds the /tmp folder's reason; `rejected` is empty if the variable was unset
    // or relative.
    if (!rejected.isEmpty())
        *why = rejected + QStringLiteral("; ") + *why;
    return {};
}

} // namespace RuntimeFolder
