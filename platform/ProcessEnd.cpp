// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProcessEnd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t HelperStackSize = 64 * 1024;

// The helper shares the memory and owns a copy of the descriptors. It closes
// its copies at once (the window system's connection and the list's lock
// must end with the process), waits until the process has gone and then
// ends, the last user of the memory. Only plain system calls: it runs on the
// memory of threads that are being ended.
int FreeMemoryOnceGone(void* processFd)
{
    const int process = *static_cast<const int*>(processFd);
    if (process > 0)
        ::syscall(SYS_close_range, 0U, unsigned(process - 1), 0U);
    ::syscall(SYS_close_range, unsigned(process + 1), UINT_MAX, 0U);
    pollfd gone{process, POLLIN, 0};
    while (::syscall(SYS_ppoll, &gone, 1, nullptr, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::syscall(SYS_exit_group, 0);
    return 0;
}

void StartMemoryHelper()
{
    // Read by the helper after this thread has gone; never freed.
    static int processFd = -1;
    processFd = int(::syscall(SYS_pidfd_open, ::getpid(), 0U));
    if (processFd < 0)
        return;
    void* stack = ::mmap(nullptr, HelperStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return;
    // Without an exit signal: nobody here will wait for it, and init reaps it.
    ::clone(FreeMemoryOnceGone, static_cast<char*>(stack) + HelperStackSize, CLONE_VM, &processFd);
}

} // namespace

namespace ProcessEnd {

void Now(int status)
{
    std::fflush(nullptr);
    StartMemoryHelper();
    std::_Exit(status);
}

} // namespace ProcessEnd
