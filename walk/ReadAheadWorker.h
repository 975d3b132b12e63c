// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ParallelFolderEnumerator.h"

#include <memory>

namespace ReadAhead {

// A worker thread of ParallelFolderEnumerator, until the enumerator shuts
// down: takes the first job in the walk's order that may start, reads it
// into a batch with the lock let go, then hands the folders read over to
// the walk and queues the jobs left over; wakes the next sleeping worker
// when it takes a job and others are left. Looks up stretches of a large
// folder's sizes for another worker when there are any and the walk's
// limit of workers allows.
void RunWorker(std::shared_ptr<ParallelFolderEnumerator::Shared> shared);

} // namespace ReadAhead
