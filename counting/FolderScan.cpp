// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/FolderScan.h"

#include "core/ProgramState.h"
#include "platform/MessagePump.h"
#include "walk/EnteringRule.h"
#include "walk/FolderEnumerator.h"

#include <string>
#include <string_view>

namespace {

bool IsDotOrDotDot(QByteArrayView name)
{
    return name == "." || name == "..";
}

} // namespace

FolderScan::FolderScan(FolderEnumerator& enumerator, MessagePump& pump, SpinnerDisplay showSpinner)
    : enumerator_(enumerator), pump_(pump), showSpinner_(std::move(showSpinner))
{
    // While a folder is being read on another thread, the window is served
    // as it is between entries; a stop request ends the wait.
    enumerator_.setWaitHandler([this] {
        if (pump_.Due())
            pump_.Run();
        return !State.StopRequested();
    });
}

FolderScan::~FolderScan()
{
    // The enumerator may outlive the scan; its waits must not call back here.
    enumerator_.setWaitHandler({});
}

void FolderScan::HandleEntryStart()
{
    ++entriesVisited_;
    TurnSpinner();
}

bool FolderScan::KeepWindowServed()
{
    TurnSpinner();
    return !State.StopRequested();
}

void FolderScan::TurnSpinner()
{
    const char spinner = ProgramState::SpinnerChars[State.SpinnerIndex - 1];
    State.SpinnerIndex = quint8(State.SpinnerIndex % 4 + 1);
    if (pump_.Due()) {
        showSpinner_(QString(QLatin1Char(spinner)));
        pump_.Run();
    }
}

FolderEnumerator::RootOpening
FolderScan::CountFolder(const QByteArray& path, const ExclusionRules& exclusions, qint64& total)
{
    findings_ = TreeFindings();
    folderTotals_.reset();
    const FolderEnumerator::RootOpening opening = enumerator_.OpenRoot(path, exclusions);
    if (opening != FolderEnumerator::RootOpening::Opened)
        return opening;
    findings_.allocated = enumerator_.FolderAllocated();
    if (gatherFolderTotals_)
        gatherer_.Begin(findings_.allocated);

    // The walk is depth first like a recursion, but keeps its levels in the
    // enumerator rather than on the call stack, so no depth can overflow it.
    // The first entry of a folder is always handled; after that, each level
    // tests the stop flags before taking its next entry.
    int depth = 1;
    bool firstEntry = true;
    bool starved = false;
    bool stopped = false;
    const bool gather = gatherFolderTotals_;
    FolderEntry entry;
    while (depth > 0) {
        if (starved || (!firstEntry && State.StopRequested())) {
            stopped = true;
            enumerator_.Close();
            if (gather)
                gatherer_.Close();
            --depth;
            continue;
        }
        if (!enumerator_.Next(entry)) {
            const bool failed = enumerator_.ReadFailed();
            if (failed)
                NoteUnreadable(path);
            if (gather) {
                gatherer_.Read(failed, enumerator_.LeftOut());
                gatherer_.Close();
            }
            enumerator_.Close();
            --depth;
            firstEntry = false;
            continue;
        }
        firstEntry = false;
        HandleEntryStart();
        if (!entry.isDirectory) {
            total += entry.size;
            findings_.allocated += entry.allocated;
            ++findings_.entries;
            if (gather)
                gatherer_.File(entry.size, entry.allocated);
        } else if (!IsDotOrDotDot(entry.name)) {
            ++findings_.entries;
            if (gather)
                gatherer_.Open(entry.name);
            const FolderEnumerator::ChildOpening child = enumerator_.OpenChild(entry.name);
            const qint64 allocated = enumerator_.FolderAllocated();
            findings_.allocated += allocated;
            if (gather)
                GatherOpening(child, allocated);
            if (child == FolderEnumerator::ChildOpening::Opened) {
                ++depth;
                firstEntry = true;
            } else if (child == FolderEnumerator::ChildOpening::Unreadable) {
                NoteUnreadable(path, entry.name);
            } else if (child == FolderEnumerator::ChildOpening::OutOfDescriptors) {
                starved = true;
            }
        }
    }
    // A walk cut short, by a stop or for want of descriptors, has no totals
    // of its folders: the count before it keeps its own.
    if (gather && !stopped)
        folderTotals_ = gatherer_.Finish();
    return starved ? FolderEnumerator::RootOpening::OutOfDescriptors : opening;
}

void FolderScan::GatherOpening(FolderEnumerator::ChildOpening child, qint64 allocated)
{
    switch (child) {
    case FolderEnumerator::ChildOpening::Opened:
        gatherer_.Opened(allocated);
        return;
    case FolderEnumerator::ChildOpening::Unreadable:
        gatherer_.NotOpened(FolderTotals::Unreadable, allocated);
        return;
    case FolderEnumerator::ChildOpening::NotEntered:
    case FolderEnumerator::ChildOpening::OutOfDescriptors:
        break;
    }
    gatherer_.NotOpened(FolderTotals::NotEntered, allocated);
}

void FolderScan::NoteUnreadable(const QByteArray& root, QByteArrayView name)
{
    if (findings_.firstUnreadable.size() >= TreeFindings::Kept) {
        ++findings_.unreadableFolders;
        return;
    }
    std::string folder = root.toStdString();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // TopPath has each name after a '/'.
    const QByteArray below = enumerator_.TopPath();
    if (!below.isEmpty())
        EnteringRule::Descend(folder,
                              std::string_view(below.constData() + 1, size_t(below.size() - 1)));
    if (!name.isEmpty())
        EnteringRule::Descend(folder, std::string_view(name.data(), size_t(name.size())));
    findings_.AddUnreadable(QByteArray::fromStdString(folder));
}
