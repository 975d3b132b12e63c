// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/FolderEnumerator.h"

#include "platform/UsableProcessors.h"
#include "platform/VolumeReaders.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

// Decides which enumeration a count runs with and supplies the parts of the interface that both
// share. One test of the environment and the processor count settles both the object
// CreateFolderEnumerator makes and the number CountingThreads reports, so the two agree while
// neither input changes.
FolderEnumerator::ChildOpening FolderEnumerator::ChildOpeningAfter(EnteringRule::Outcome outcome)
{
    switch (outcome) {
    case EnteringRule::Outcome::Entered:
        return ChildOpening::Opened;
    case EnteringRule::Outcome::Unreadable:
        return ChildOpening::Unreadable;
    case EnteringRule::Outcome::OutOfDescriptors:
        return ChildOpening::OutOfDescriptors;
    case EnteringRule::Outcome::Excluded:
    case EnteringRule::Outcome::NotEntered:
        break;
    }
    return ChildOpening::NotEntered;
}

void FolderEnumerator::Expect(const QByteArrayList& paths)
{
    QList<WatchedRoot> roots;
    roots.reserve(paths.size());
    for (const QByteArray& path : paths)
        roots.append({.path = path, .exclusions = {}});
    // The list overload is virtual, so the enumeration's own version gets these roots.
    Expect(roots);
}

namespace {

bool ParallelChosen()
{
    const QByteArray choice = qgetenv("BYTETALLY_ENUMERATION");
    // Any other value, or none, leaves it to the processor count: "single" gives one thread even
    // on eight processors, "parallel" gives workers even on one.
    return choice == "parallel" || (choice != "single" && UsableProcessors::Count() > 1);
}

} // namespace

std::unique_ptr<FolderEnumerator> CreateFolderEnumerator()
{
    if (ParallelChosen()) {
        auto enumerator = std::make_unique<ParallelFolderEnumerator>();
        enumerator->setWorkerLimit(
            [](int rootFd) { return VolumeReaders::For(rootFd, UsableProcessors::Count()); });
        return enumerator;
    }
    return std::make_unique<LinuxFolderEnumerator>();
}

int CountingThreads()
{
    return ParallelChosen() ? UsableProcessors::Count() : 1;
}
