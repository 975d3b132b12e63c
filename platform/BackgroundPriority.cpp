// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BackgroundPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int IoprioWhoProcess = 1;
constexpr int IoprioClassShift = 13;
constexpr int IoprioClassIdle = 3;

// The kernel's id for the calling thread; getpid() would name the process's main thread instead.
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
    // Both calls act on the calling thread alone, given its id. Batch only
    // spares the others its wake-ups; nice 19 is what keeps it out of the way.
    ::sched_setscheduler(ThreadId(), SCHED_BATCH, &none);
    outcome.lowScheduling = ::setpriority(PRIO_PROCESS, id_t(ThreadId()), 19) == 0;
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

bool ThisThreadSchedulesLow()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(ThreadId()));
    return errno == 0 && nice == 19 && ::sched_getscheduler(ThreadId()) == SCHED_BATCH;
}

bool ThisThreadHasIdleDiskClass()
{
    const long priority = ::syscall(SYS_ioprio_get, IoprioWhoProcess, ThreadId());
    // A failed call gives -1 and is sorted out first. The class sits above the low 13 bits: 3 <<
    // 13 is 24576, and shifting back gives 3.
    return priority >= 0 && (priority >> IoprioClassShift) == IoprioClassIdle;
}

} // namespace BackgroundPriority
