// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How many processors this program may run on: the processors of its
// affinity mask (what taskset or a container's cpuset leaves it), not the
// machine's count, which a walk with a worker per processor would overrun.
namespace UsableProcessors {

// At least 1.
int Count();

} // namespace UsableProcessors
