// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/WatchCounter.h"

#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/FormatTotal.h"
#include "platform/FileSystem.h"
#include "platform/WallClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

// The command line can say what it found where the grid says "Not found!".
constexpr char NotAFolderText[] = "Not a folder!";
// A path no system call takes, as du says "File name too long".
constexpr char NameTooLongText[] = "Name too long!";

} // namespace

WatchCounter::WatchCounter(FolderScan& scan, ChangeTracker* tracker)
    : scan_(scan), tracker_(tracker)
{}

QByteArray WatchCounter::Root(const QByteArray& path)
{
    const char separator = QDir::separator().toLatin1();
    return path.endsWith(separator) ? path : path + separator;
}

WatchCounter::Result WatchCounter::Count(const Folder& folder, const std::function<void()>& found)
{
    Result result;
    WatchCount& count = result.Count;
    count.FolderPath = folder.Path;
    count.Description = folder.Description;
    count.Exclusions = folder.Exclusions;
    // Asked first, as every sweep asks it, so that a folder that is not
    // there never shows the walking text. An empty path names none.
    if (!FileSystem::DirectoryExists(folder.Path)) {
        result.State = Missing(folder.Path);
        return result;
    }
    if (found)
        found();
    const QByteArray root = Root(folder.Path);
    QElapsedTimer clock;
    clock.start();
    bool stopped = false;
    std::optional<ChangeTracker::Count> tracked = TrackedCount(root, folder.Exclusions, stopped);
    if (stopped) {
        result.State = Status::Stopped;
        return result;
    }
    qint64 total = 0;
    TreeFindings findings;
    if (tracked) {
        total = tracked->total;
        findings = std::move(tracked->findings);
        count.Folders = std::move(tracked->folders);
        count.Full = false;
    } else {
        result.State = Walked(scan_.CountFolder(root, folder.Exclusions, total), folder.Path);
        if (result.State != Status::Counted)
            return result;
        findings = scan_.Findings();
        count.Folders = scan_.FolderTotalsFound();
    }
    static_assert(TreeFindings::Kept == WatchCount::UnreadableKept);
    count.Total = total;
    count.Allocated = findings.allocated;
    count.Entries = findings.entries;
    count.UnreadableFolders = findings.unreadableFolders;
    count.FirstUnreadable = std::move(findings.firstUnreadable);
    count.Finished = WallClock::Now();
    count.DurationMs = clock.elapsed();
    if (count.Full)
        HandOver(root, folder.Exclusions);
    return result;
}

WatchCounter::Status WatchCounter::Missing(const QByteArray& path)
{
    if (FileSystem::NonFolderExists(path))
        return Status::NotAFolder;
    return FileSystem::NameTooLong(path) ? Status::NameTooLong : Status::NotFound;
}

WatchCounter::Status WatchCounter::Walked(FolderEnumerator::RootOpening opening,
                                          const QByteArray& path) const
{
    using RootOpening = FolderEnumerator::RootOpening;
    // A walk that was stopped, even while it waited to open the folder,
    // leaves what was known before.
    if (State.StopRequested() || opening == RootOpening::GivenUp)
        return Status::Stopped;
    switch (opening) {
    case RootOpening::Opened:
        return Status::Counted;
    case RootOpening::OutOfDescriptors:
        return Status::OutOfDescriptors;
    // The folder went away after it was seen.
    case RootOpening::NotFound:
        return Missing(path);
    // A folder that cannot be read is not an empty one; one that went away
    // meanwhile is not there.
    case RootOpening::NoAccess:
        return FileSystem::DirectoryExists(path) ? Status::NoAccess : Missing(path);
    case RootOpening::GivenUp:
        break;
    }
    return Status::Stopped;
}

bool WatchCounter::Walks(const QByteArray& path, const ExclusionRules& exclusions) const
{
    return !tracker_ || fullWalk_ || !tracker_->Ready(Root(path), exclusions) ||
           tracker_->CheaperToWalk(Root(path));
}

void WatchCounter::Expect(const QList<Folder>& folders)
{
    QList<WatchedRoot> roots;
    for (const Folder& folder : folders) {
        if (!folder.Path.isEmpty() && Walks(folder.Path, folder.Exclusions))
            roots.append({Root(folder.Path), folder.Exclusions});
    }
    scan_.Expect(roots);
}

std::optional<ChangeTracker::Count>
WatchCounter::TrackedCount(const QByteArray& root, const ExclusionRules& exclusions, bool& stopped)
{
    if (Walks(root, exclusions))
        return std::nullopt;
    if (State.StopRequested()) {
        stopped = true;
        return std::nullopt;
    }
    tracker_->setWaitHandler([this] { return scan_.KeepWindowServed(); });
    const auto unset = qScopeGuard([this] { tracker_->setWaitHandler({}); });
    std::optional<ChangeTracker::Count> count = tracker_->UpdateCount(root);
    // A stop during the wait leaves what was known, as a stopped walk does.
    stopped = State.StopRequested();
    if (stopped)
        return std::nullopt;
    return count;
}

void WatchCounter::HandOver(const QByteArray& root, const ExclusionRules& exclusions)
{
    if (!tracker_)
        return;
    // An existing tree is built anew after a walk asked for in full, or
    // with other patterns; a new one is built the first time.
    if (fullWalk_)
        tracker_->Invalidate(root);
    tracker_->Track(root, exclusions);
    tracked_.insert(root);
}

void WatchCounter::ForgetAllBut(const QByteArrayList& paths)
{
    if (!tracker_ || tracked_.empty())
        return;
    std::set<QByteArray> watched;
    for (const QByteArray& path : paths)
        watched.insert(Root(path));
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (watched.contains(*it)) {
            ++it;
        } else {
            tracker_->Forget(*it);
            it = tracked_.erase(it);
        }
    }
}

QByteArray WatchCounter::SizeText(const Result& result, const QByteArray& previous)
{
    switch (result.State) {
    case Status::Counted:
        return FormatTotal(result.Count.Total);
    case Status::NotFound:
    case Status::NotAFolder:
    case Status::NameTooLong:
        return ProgramState::NotFoundText;
    case Status::NoAccess:
        return ProgramState::NoAccessText;
    // What was known before stays until a count finishes.
    case Status::OutOfDescriptors:
    case Status::Stopped:
        break;
    }
    return previous;
}

QString WatchCounter::StatusText(Status status)
{
    switch (status) {
    case Status::NotAFolder:
        return QString::fromLatin1(NotAFolderText);
    case Status::NameTooLong:
        return QString::fromLatin1(NameTooLongText);
    case Status::OutOfDescriptors:
    case Status::Stopped:
        return QStringLiteral("Not counted");
    case Status::NotFound:
    case Status::NoAccess:
        return QString::fromLatin1(SizeText(Result{status, {}}, {}));
    case Status::Counted:
        break;
    }
    return {};
}
