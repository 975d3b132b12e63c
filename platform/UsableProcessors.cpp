// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UsableProcessors.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <thread>

namespace UsableProcessors {

int Count()
{
    // A mask large enough for the machine: doubled while the kernel finds
    // it too small.
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = ::sched_getaffinity(0, bytes, set) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read)
            return std::max(count, 1);
        if (error != EINVAL)
            break;
    }
    return int(std::max(std::thread::hardware_concurrency(), 1u));
}

} // namespace UsableProcessors
