// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ParallelFolderEnumerator.h"

#include <memory>

namespace ReadAhead {

// A worker thread of ParallelFolderEnumerator, until the enumerator shuts
// down: takes the first job in the walk's order that may start, reads it
// into a batch with the lock let go, then hands the folders read over to
// the walk and queues the jobs left over. Looks up stretches of a large
// folder's sizes for another worker when there are any.
void RunWorker(std::shared_ptr<ParallelFolderEnumerator::Shared> shared);

} // namespace ReadAhead
