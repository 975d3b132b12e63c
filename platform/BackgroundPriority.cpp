// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BackgroundPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassShift = 13;
constexpr int IoprioClassIdle = 3;

pid_t ThreadId()
{
    return pid_t(::syscall(SYS_gettid));
}

} // namespace

namespace BackgroundPriority {

Outcome LowerThisThread()
{
    Outcome outcome;
    const sched_param none{};
    // sched_setscheduler with a thread id acts on that thread alone.
    outcome.idleScheduling = ::sched_setscheduler(ThreadId(), SCHED_IDLE, &none) == 0 ||
                             ::setpriority(PRIO_PROCESS, id_t(ThreadId()), 19) == 0;
    outcome.idleDisk = ::syscall(SYS_ioprio_set, IoprioWhoProcess, ThreadId(),
                                 IoprioClassIdle << IoprioClassShift) == 0;
    return outcome;
}

pid_t ThisThreadId()
{
    return ThreadId();
}

bool RestoreThread(pid_t thread)
{
    const sched_param none{};
    if (::sched_setscheduler(thread, SCHED_OTHER, &none) != 0 ||
        ::setpriority(PRIO_PROCESS, id_t(thread), 0) != 0)
        return false;
    // The class the kernel gives a thread that names none: its processor
    // priority's.
    ::syscall(SYS_ioprio_set, IoprioWhoProcess, thread, 0);
    return true;
}

bool ThisThreadSchedulesIdle()
{
    return ::sched_getscheduler(ThreadId()) == SCHED_IDLE;
}

bool ThisThreadHasIdleDiskClass()
{
    const long priority = ::syscall(SYS_ioprio_get, IoprioWhoProcess, ThreadId());
    return priority >= 0 && (priority >> IoprioClassShift) == IoprioClassIdle;
}

} // namespace BackgroundPriority
