// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DescriptorLimit.h"

#include <sys/resource.h>

namespace DescriptorLimit {

// Lifts the soft limit on open descriptors to the hard one, which needs no privilege; on failure
// it stays unchanged.
void RaiseToHardLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace DescriptorLimit
