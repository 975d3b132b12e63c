// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/FolderEnumerator.h"

#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <thread>

// Only the exact values "parallel" and "single" force a choice. Otherwise the core count decides,
// and a count of 0, meaning unknown, gives the single-threaded walk.
std::unique_ptr<FolderEnumerator> CreateFolderEnumerator()
{
    const QByteArray choice = qgetenv("BYTETALLY_ENUMERATION");
    const bool parallel =
        choice == "parallel" || (choice != "single" && std::thread::hardware_concurrency() > 1);
    if (parallel)
        return std::make_unique<ParallelFolderEnumerator>();
    return std::make_unique<LinuxFolderEnumerator>();
}
