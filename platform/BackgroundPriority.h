// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

// The priority of the threads that count in the background. A count must
// never slow the user's own work, so those threads take the smallest share
// of a busy processor Linux gives (nice 19, batch scheduling), and the disk
// only when it is otherwise idle. Not SCHED_IDLE: under full load such a
// thread waits a second or more for a slice, and a process ends only once
// each of its threads has had one, so every close would wait that long.
// The window thread keeps its normal priority, so the window stays served.
namespace BackgroundPriority {

// What the calling thread got; a thread that cannot lower its priority
// still counts, only less politely.
struct Outcome
{
    bool lowScheduling = false; // nice 19, batch scheduling where allowed
    bool idleDisk = false;      // the idle I/O class
};

// Lowers the calling thread's processor and disk priority. Only the calling
// thread changes: Linux keeps both per thread.
Outcome LowerThisThread();

// The calling thread's id, as RestoreThread takes it.
pid_t ThisThreadId();

// Gives the thread `thread` of this process the normal processor and disk
// priority back, for work that is to end at once: a thread at nice 19 on a
// busy machine gets only a small share of it. Linux allows it only with
// CAP_SYS_NICE or an RLIMIT_NICE of 20 or more; false elsewhere, and
// nothing changes.
bool RestoreThread(pid_t thread);

// The calling thread's scheduling as Linux reports it, for checking.
bool ThisThreadSchedulesLow();
bool ThisThreadHasIdleDiskClass();

} // namespace BackgroundPriority
