// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateMounts.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Prepares the process for tests that need mounts of their own or a kernel without openat2.
// Failures come back as the name of the step and the text of errno, so this must run before
// another call changes errno. The mount namespace has to be entered before MountTmpfs(), or the
// mount is refused or lands among the machine's own.
QString Failed(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

bool WriteTo(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel wants an ID map in a single write, so a short write counts as failure.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

QString EnterPrivateMountNamespace()
{
    // Read before unshare: in a new user namespace with no map yet, both calls would give the
    // overflow ID.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return Failed("unshare(CLONE_NEWNS)");
    } else {
        // The user is root in a user namespace of its own, which may mount
        // a tmpfs in the mount namespace that comes with it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return Failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // An unprivileged process may write gid_map only after setgroups is denied. For user 1000
        // the map is "0 1000 1": ID 0 inside is 1000 outside, for one ID.
        if (!WriteTo("/proc/self/setgroups", "deny") ||
            !WriteTo("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !WriteTo("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return Failed("mapping the user into its namespace");
    }
    // The new namespace copies the mounts with their sharing; left shared, a later mount could
    // propagate out of it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Failed("making the mounts private");
    return {};
}

QString DenyOpenat2()
{
    // Loads the call number; openat2 falls through to ENOSYS, and any other number skips one
    // instruction to ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
    // Without CAP_SYS_ADMIN, the kernel accepts a filter only once this is set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return Failed("PR_SET_NO_NEW_PRIVS");
    // TSYNC covers threads already running too. One that cannot be synchronised makes the call
    // return its thread ID, hence the test against 0, not -1.
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        return Failed("seccomp");
    return {};
}

QString MountTmpfs(const QByteArray& path)
{
    if (::mount("bytetally-test", path.constData(), "tmpfs", 0, "size=1m") != 0)
        return Failed("mount -t tmpfs");
    return {};
}
