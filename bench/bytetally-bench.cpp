// SPDX-License-Identifier: GPL-3.0-or-later
// Counts folders with the program's own scan and pump, as the main window
// does, and reports how fast and how smoothly it went.
//
//   bytetally-bench [--slice MS] [--block MS] [--workers N] [--single|--parallel]
//                   [--no-folder-totals] [--alternate R] [--culprits K] DIR...
//   bytetally-bench --passes N [--change K] [--full|--update] [--no-check]
//                   [--budget WATCHES] DIR...
//
// Each folder is counted with both enumerations, the one-thread walk and the
// parallel read-ahead (or only the one asked for). For each folder and
// enumeration, one line of key=value pairs: the total, the entries
// visited, wall and CPU seconds, the process's resident memory when idle and
// at its peak, the most file descriptors open at once, and the longest gap
// between two firings of a 5 ms timer that runs during the count (how long
// the window would have stood still). A parallel count adds how the
// workers spread over it: busy= is their reading time added up over the
// count's wall time, out of the workers there are (busy=11.8/16), and
// ready_mean= how many jobs could start, on average, when a worker looked
// for one, with jobs= (jobs read), walk_waits= and walk_wait_ms= (how often
// and how long the walk waited for a folder). --workers gives the read-ahead
// that many workers rather than one a usable processor. Each count gathers
// the totals of every folder, as the program's do: folders= tells how many,
// folders_mib= what they hold in memory; --no-folder-totals counts without
// them. --alternate R counts each folder R times with them and R times
// without, taking turns, and adds a line with the median wall times and
// their ratio (with/without), so that their cost is measured in one run:
//
//   taskset -c 0-1 bytetally-bench --parallel --alternate 5 /tmp/walk-tree
//
// --culprits K times the changes between two sets of folder totals: after
// the counts of a folder, K files spread over it grow and a few files and
// folders come and go (TreeChanger, as with --passes; not timed), the folder
// is counted again, and one line tells how long FolderChanges took between
// the set before and the set after (culprits_ms=), with how many folders it
// matched (changes=) and the culprits it named.
//
// With --block, the parallel read-ahead's reading of each watched folder is
// held up for MS milliseconds, as on a hung network volume, and the walk
// waits for it: the longest gap then tells how smoothly the window is served
// while the walk waits (the aim: within about 20 ms). Count an empty folder
// to measure the wait alone:
//
//   bytetally-bench --block 2000 --parallel "$(mktemp -d)"
//
// With --passes, each folder is counted N times in one process, as the
// program counts a watch pass after pass: the first pass walks in full with
// the platform's enumeration, then the change tracker builds its tree of the
// folder (one build= line: how long, and what it holds in memory), and the
// later passes ask the tracker for the total, walking in full only when it
// has none. One line per pass, with pass=, mode= (full or incremental),
// watches= (inotify watches in use) and stats= (fstatat calls the tracker
// made) added, folders_mib= (what the pass's folder totals hold in memory),
// and check=ok or check=FAILED: the pass's total and every folder's totals
// against a full walk of the tree as it is then (not timed). The exit
// status is 1 when a check failed. With --change, before every pass after
// the first, K files spread over the tree grow and a few files and folders come and go (not
// timed; change_cpu= tells what that took). --full walks in full every pass,
// as with BYTETALLY_INCREMENTAL=0; --update asks the tracker at every pass
// after the first, even where walking in full is cheaper (CheaperToWalk), to
// measure what an update costs there; --no-check leaves the checks out, to
// measure what the passes cost others; --budget gives the tracker that many
// inotify watches rather than its share of the user's, to tell what the
// folders past the share cost.

#include "bench/TreeChanger.h"
#include "core/ProgramState.h"
#include "counting/FolderChanges.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "tracking/ChangeTracker.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTextStream>
#include <QTimer>
#include <thread>
#include <unordered_map>

namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM"), in MiB.
double StatusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            const QByteArray kilobytes = line.mid(line.indexOf(':') + 1).trimmed().split(' ')[0];
            return kilobytes.toDouble() / 1024.0;
        }
    }
    return -1;
}

// What the heap holds in use, in MiB: unlike the resident size, it does not
// keep what a walk's threads freed.
double HeapMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds))
            ++count;
        closedir(fds);
    }
    return count - 3; // ".", ".." and the one just opened
}

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString Fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QByteArray WithSeparator(const QString& dir)
{
    QByteArray path = QFile::encodeName(dir);
    if (!path.endsWith('/'))
        path.append('/');
    return path;
}

// The 5 ms timer that stands for the window: the longest gap between two of
// its firings is how long the window would have stood still.
struct Window
{
    QLabel spinner;
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    int mostDescriptors = 0;
};

struct Measured
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

template <typename Work> Measured Measure(Window& window, Work work)
{
    window.longestGapNs = 0;
    window.mostDescriptors = OpenDescriptors();
    window.tick.start();
    window.sinceTick.start();
    QElapsedTimer wall;
    wall.start();
    const double cpuStart = CpuSeconds();
    work();
    Measured measured{double(wall.nsecsElapsed()) / 1e9, CpuSeconds() - cpuStart};
    window.longestGapNs = qMax(window.longestGapNs, window.sinceTick.nsecsElapsed());
    window.tick.stop();
    return measured;
}

struct PassOptions
{
    int passes = 1;
    int change = 0;
    bool full = false;
    // Asks the tracker even where a walk is cheaper.
    bool update = false;
    bool check = true;
    // Inotify watches the tracker may take; 0 for the program's own share.
    size_t budget = 0;
};

// A full walk of the tree as it is now, with a fresh one-thread enumeration:
// its total and its folder totals.
qint64 ReferenceTotal(const QByteArray& path, MessagePump& pump,
                      std::shared_ptr<const FolderTotals>& folders)
{
    LinuxFolderEnumerator enumerator;
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    scan.CountFolder(path, total);
    folders = scan.FolderTotalsFound();
    return total;
}

// Where two sets differ, in the folders or their figures and marks, folder
// by folder through their paths (a walk and the tracker list a folder's
// subfolders in different orders): the first folder's path, "-" for their
// numbers of folders; nothing when they are the same. (The bench trees'
// files with several names have them all in one folder, where both count
// them.)
std::optional<QByteArray> FoldersDiffer(const FolderTotals& tracked, const FolderTotals& walked)
{
    if (tracked.Count() != walked.Count())
        return QByteArray("-");
    std::unordered_map<QByteArray, FolderTotals::Index> byPath;
    byPath.reserve(walked.Count());
    for (FolderTotals::Index i = 0; i < walked.Count(); ++i)
        byPath.emplace(walked.RelativePath(i), i);
    for (FolderTotals::Index t = 0; t < tracked.Count(); ++t) {
        const auto found = byPath.find(tracked.RelativePath(t));
        if (found == byPath.end())
            return tracked.RelativePath(t);
        const FolderTotals::Index w = found->second;
        if (tracked.Bytes(t) != walked.Bytes(w) || tracked.Allocated(t) != walked.Allocated(w) ||
            tracked.Entries(t) != walked.Entries(w) || tracked.OwnBytes(t) != walked.OwnBytes(w) ||
            tracked.Marks(t) != walked.Marks(w))
            return tracked.RelativePath(t);
    }
    return std::nullopt;
}

// The tracker's tree is built at the lowest priority; a build that never gets
// ready (a volume the tracker does not follow) is waited for this long.
constexpr int BuildWaitSeconds = 900;

int CountPasses(QApplication& app, const QStringList& dirs, const PassOptions& options,
                const QString& enumerationChoice, Window& window, MessagePump& pump)
{
    std::unique_ptr<FolderEnumerator> enumerator;
    if (enumerationChoice == QLatin1String("single"))
        enumerator = std::make_unique<LinuxFolderEnumerator>();
    else if (enumerationChoice == QLatin1String("parallel"))
        enumerator = std::make_unique<ParallelFolderEnumerator>();
    else
        enumerator = CreateFolderEnumerator();
    const char* enumeration =
        dynamic_cast<ParallelFolderEnumerator*>(enumerator.get()) ? "parallel" : "single";

    std::optional<ChangeTracker> tracker;
    if (!options.full) {
        if (options.budget > 0)
            tracker.emplace(options.budget);
        else
            tracker.emplace();
        // As the count pass waits: the window is served between slices, and
        // a stop request ends the wait.
        tracker->setWaitHandler([&] {
            if (pump.Due()) {
                const char spinner = ProgramState::SpinnerChars[State.SpinnerIndex - 1];
                State.SpinnerIndex = quint8(State.SpinnerIndex % 4 + 1);
                window.spinner.setText(QString(QLatin1Char(spinner)));
                pump.Run();
            }
            return !State.StopRequested();
        });
    }
    const auto statCalls = [&] { return tracker ? tracker->StatCalls() : quint64(0); };
    const auto watches = [&] { return tracker ? tracker->WatchesInUse() : size_t(0); };

    QTextStream out(stdout);
    bool allChecked = true;
    for (const QString& dir : dirs) {
        const QByteArray path = WithSeparator(dir);
        // Listed before the idle figure, so that the list is not taken
        // for the tracker's.
        std::unique_ptr<TreeChanger> changer;
        if (options.change > 0 && options.passes > 1)
            changer = std::make_unique<TreeChanger>(path.toStdString(), options.change);
        app.processEvents();
        const double idleMiB = StatusMiB("VmRSS");
        for (int pass = 1; pass <= options.passes; ++pass) {
            int filesChanged = 0;
            int foldersChanged = 0;
            double changeCpuSeconds = 0;
            if (pass > 1 && changer) {
                const double changeStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                changer->Change(pass - 1);
                changeCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - changeStart;
                filesChanged = changer->FilesChanged();
                foldersChanged = changer->FoldersChanged();
            }

            qint64 total = 0;
            quint64 entries = 0;
            bool incremental = false;
            std::shared_ptr<const FolderTotals> folders;
            const quint64 statsBefore = statCalls();
            const Measured measured = Measure(window, [&] {
                // As the program's passes: walked in full when that is cheaper.
                if (pass > 1 && tracker && (options.update || !tracker->CheaperToWalk(path))) {
                    if (std::optional<ChangeTracker::Count> tracked = tracker->UpdateCount(path)) {
                        total = tracked->total;
                        folders = std::move(tracked->folders);
                        incremental = true;
                        return;
                    }
                }
                FolderScan scan(*enumerator, pump,
                                [&](const QString& caption) { window.spinner.setText(caption); });
                scan.CountFolder(path, total);
                entries = scan.EntriesVisited();
                folders = scan.FolderTotalsFound();
            });
            const quint64 stats = statCalls() - statsBefore;

            QString check = QStringLiteral("skipped");
            if (options.check) {
                std::shared_ptr<const FolderTotals> walked;
                const bool sameTotal = ReferenceTotal(path, pump, walked) == total;
                const std::optional<QByteArray> differs =
                    folders && walked ? FoldersDiffer(*folders, *walked) : QByteArray("-");
                const bool same = sameTotal && !differs;
                if (differs)
                    QTextStream(stderr)
                        << "folder totals differ at '" << *differs << "'" << Qt::endl;
                allChecked = allChecked && same;
                check = same ? QStringLiteral("ok") : QStringLiteral("FAILED");
            }
            const double peakMiB = StatusMiB("VmHWM");
            out << "pass=" << pass << " mode=" << (incremental ? "incremental" : "full")
                << " total=" << total << " enum=" << enumeration << " entries=" << entries
                << " wall=" << Fixed(measured.wallSeconds, 4)
                << " cpu=" << Fixed(measured.cpuSeconds, 4) << " stats=" << stats
                << " watches=" << watches() << " changed_files=" << filesChanged
                << " changed_folders=" << foldersChanged
                << " change_cpu=" << Fixed(changeCpuSeconds, 4) << " idle_mib=" << Fixed(idleMiB, 1)
                << " rss_mib=" << Fixed(StatusMiB("VmRSS"), 1) << " peak_mib=" << Fixed(peakMiB, 1)
                << " growth_mib=" << Fixed(peakMiB - idleMiB, 1) << " folders_mib="
                << Fixed(folders ? double(folders->MemoryBytes()) / (1024.0 * 1024.0) : 0.0, 2)
                << " peak_fds=" << window.mostDescriptors
                << " max_gap_ms=" << Fixed(double(window.longestGapNs) / 1e6, 1)
                << " check=" << check << " dir=" << dir << Qt::endl;

            // Not the tracker's: let go before its memory is measured.
            folders.reset();
            if (pass == 1 && tracker) {
                // The build runs on the tracker's thread; this one only
                // looks now and then, as the window would.
                const double rssBeforeMiB = StatusMiB("VmRSS");
                const double heapBeforeMiB = HeapMiB();
                const quint64 buildStatsBefore = statCalls();
                QElapsedTimer wall;
                wall.start();
                const double cpuStart = CpuSeconds();
                tracker->Track(path);
                while (!tracker->Ready(path) && wall.elapsed() < BuildWaitSeconds * 1000) {
                    app.processEvents();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
                const double cpuSeconds = CpuSeconds() - cpuStart;
                const double rssMiB = StatusMiB("VmRSS");
                out << "build=" << (tracker->Ready(path) ? "ready" : "timeout")
                    << " wall=" << Fixed(wallSeconds, 3) << " cpu=" << Fixed(cpuSeconds, 3)
                    << " stats=" << (statCalls() - buildStatsBefore) << " watches=" << watches()
                    << " idle_mib=" << Fixed(idleMiB, 1) << " before_mib=" << Fixed(rssBeforeMiB, 1)
                    << " rss_mib=" << Fixed(rssMiB, 1)
                    << " tracking_mib=" << Fixed(rssMiB - idleMiB, 1)
                    << " heap_mib=" << Fixed(HeapMiB() - heapBeforeMiB, 1) << " dir=" << dir
                    << Qt::endl;
            }
        }
    }
    return allChecked ? 0 : 1;
}

// Changes `dir` (`files` files, with TreeChanger), counts it again with
// `countAgain`, and tells how long the changes between the sets before and
// after took to find.
void TimeCulprits(const QString& dir, int files, const std::shared_ptr<const FolderTotals>& before,
                  const std::function<std::shared_ptr<const FolderTotals>()>& countAgain,
                  QTextStream& out)
{
    TreeChanger changer(dir.toStdString(), files);
    const double changeStart = CpuSeconds();
    changer.Change(1);
    const double changeCpu = CpuSeconds() - changeStart;
    const std::shared_ptr<const FolderTotals> after = countAgain();
    QElapsedTimer clock;
    clock.start();
    const FolderChanges changes(after, before);
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    out << "culprits_ms=" << Fixed(milliseconds, 2) << " changes=" << changes.Changes().size()
        << " culprits=" << changes.Culprits().size() << " changed_files=" << changer.FilesChanged()
        << " changed_folders=" << changer.FoldersChanged() << " change_cpu=" << Fixed(changeCpu, 3)
        << " named=";
    for (const FolderChanges::Culprit& culprit : changes.Culprits()) {
        out << (culprit.direction == FolderChanges::Direction::Growth ? '+' : '-')
            << changes.RelativePath(culprit.change) << ':' << culprit.amount;
        if (&culprit != &changes.Culprits().back())
            out << ',';
    }
    out << " dir=" << dir << Qt::endl;
}

// What the command line asks for.
struct Arguments
{
    int sliceMs = MessagePump::DefaultSliceMs;
    int blockMs = 0;
    int workers = 0;
    QString enumerationChoice;
    PassOptions passOptions;
    bool passes = false;
    bool folderTotals = true;
    int alternate = 0;
    int culprits = 0;
    QStringList dirs;
};

const char UsageText[] =
    "usage: bytetally-bench [--slice MS] [--block MS] [--workers N] [--single|--parallel]\n"
    "                       [--no-folder-totals] [--alternate R] [--culprits K] DIR...\n"
    "       bytetally-bench --passes N [--change K] [--full|--update] [--no-check]\n"
    "                       [--budget WATCHES] [--slice MS] [--single|--parallel] DIR...\n"
    "       bytetally-bench --help\n";

// A whole number from `least` to `most` given to `option`, or a message.
std::optional<qint64> WholeNumber(const QCommandLineParser& parser, const QString& option,
                                  qint64 least, qint64 most, QString& message)
{
    bool ok = false;
    const QString text = parser.value(option);
    const qint64 value = text.toLongLong(&ok);
    if (ok && value >= least && value <= most)
        return value;
    message = QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
                  .arg(option)
                  .arg(least)
                  .arg(most)
                  .arg(text);
    return std::nullopt;
}

// Reads the command line into `arguments`. Returns the exit status when the
// program is to stop at once: 0 after --help, 2 after a bad command line
// (with the message and the usage on standard error); nothing to go on.
std::optional<int> ParseArguments(int argc, char** argv, Arguments& arguments)
{
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString help = QStringLiteral("help");
    parser.addOption({{QStringLiteral("h"), help}, QString()});
    for (const char* valued :
         {"slice", "block", "workers", "passes", "change", "budget", "alternate", "culprits"})
        parser.addOption({QString::fromLatin1(valued), QString(), QStringLiteral("N")});
    for (const char* flag :
         {"single", "parallel", "full", "update", "no-check", "no-folder-totals"})
        parser.addOption({QString::fromLatin1(flag), QString()});

    QString message;
    const auto fail = [&] {
        std::fprintf(stderr, "bytetally-bench: %s\n%s", qPrintable(message), UsageText);
        return 2;
    };
    if (!parser.parse(words)) {
        message = parser.errorText();
        return fail();
    }
    if (parser.isSet(help)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    arguments.passes = parser.isSet(QStringLiteral("passes"));
    PassOptions& passOptions = arguments.passOptions;
    // Each number with its range; every one stays within int.
    const struct
    {
        const char* option;
        qint64 least;
        qint64 most;
        std::function<void(qint64)> take;
    } numbers[] = {
        {"slice", 1, 60000, [&](qint64 value) { arguments.sliceMs = int(value); }},
        {"block", 0, 3600000, [&](qint64 value) { arguments.blockMs = int(value); }},
        {"workers", 1, 1024, [&](qint64 value) { arguments.workers = int(value); }},
        {"passes", 1, 1000000000, [&](qint64 value) { passOptions.passes = int(value); }},
        {"change", 0, 1000000000, [&](qint64 value) { passOptions.change = int(value); }},
        {"budget", 1, 1000000000, [&](qint64 value) { passOptions.budget = size_t(value); }},
        {"alternate", 1, 1000, [&](qint64 value) { arguments.alternate = int(value); }},
        {"culprits", 1, 1000000000, [&](qint64 value) { arguments.culprits = int(value); }},
    };
    for (const auto& number : numbers) {
        const QString option = QString::fromLatin1(number.option);
        if (!parser.isSet(option))
            continue;
        const auto value = WholeNumber(parser, option, number.least, number.most, message);
        if (!value)
            return fail();
        number.take(*value);
    }
    passOptions.full = parser.isSet(QStringLiteral("full"));
    passOptions.update = parser.isSet(QStringLiteral("update"));
    passOptions.check = !parser.isSet(QStringLiteral("no-check"));
    arguments.folderTotals = !parser.isSet(QStringLiteral("no-folder-totals"));
    if (!arguments.folderTotals &&
        (parser.isSet(QStringLiteral("alternate")) || parser.isSet(QStringLiteral("culprits")))) {
        message = QStringLiteral("--no-folder-totals: --alternate and --culprits count with them");
        return fail();
    }
    if (parser.isSet(QStringLiteral("single")) && parser.isSet(QStringLiteral("parallel"))) {
        message = QStringLiteral("--single and --parallel: give one");
        return fail();
    }
    for (const char* choice : {"single", "parallel"})
        if (parser.isSet(QString::fromLatin1(choice)))
            arguments.enumerationChoice = QString::fromLatin1(choice);
    if (!arguments.passes) {
        for (const char* passOption : {"change", "full", "update", "no-check", "budget"}) {
            if (parser.isSet(QString::fromLatin1(passOption))) {
                message =
                    QStringLiteral("--%1 needs --passes").arg(QString::fromLatin1(passOption));
                return fail();
            }
        }
    } else {
        for (const char* singleOption :
             {"block", "workers", "no-folder-totals", "alternate", "culprits"}) {
            if (parser.isSet(QString::fromLatin1(singleOption))) {
                message = QStringLiteral("--%1 times one count; it does not go with --passes")
                              .arg(QString::fromLatin1(singleOption));
                return fail();
            }
        }
    }
    arguments.dirs = parser.positionalArguments();
    if (arguments.dirs.isEmpty()) {
        message = QStringLiteral("no folder to count");
        return fail();
    }
    // A name that is no folder would count as an empty one: a total of 0
    // that looks like a measurement.
    for (const QString& dir : arguments.dirs) {
        if (!QFileInfo(dir).isDir()) {
            message = QStringLiteral("not a folder: %1").arg(dir);
            return fail();
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (const auto status = ParseArguments(argc, argv, arguments))
        return *status;
    if (qgetenv("BYTETALLY_INCREMENTAL") == "0")
        arguments.passOptions.full = true;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sliceMs = arguments.sliceMs;
    const int blockMs = arguments.blockMs;
    const QString& enumerationChoice = arguments.enumerationChoice;
    const QStringList& args = arguments.dirs;

    Window window;
    window.spinner.setFixedSize(32, 25);
    window.spinner.show();
    // The program's window has drawn text before it counts: the first text
    // drawn loads the fonts, which would stand the first count still.
    window.spinner.setText(QStringLiteral("|"));
    app.processEvents();
    window.spinner.setText(QString());
    app.processEvents();
    MessagePump pump(sliceMs);
    window.tick.setTimerType(Qt::PreciseTimer);
    window.tick.setInterval(5);
    QObject::connect(&window.tick, &QTimer::timeout, &window.tick, [&window] {
        window.longestGapNs = qMax(window.longestGapNs, window.sinceTick.nsecsElapsed());
        window.sinceTick.restart();
        window.mostDescriptors = qMax(window.mostDescriptors, OpenDescriptors());
    });

    if (arguments.passes)
        return CountPasses(app, args, arguments.passOptions, enumerationChoice, window, pump);

    QStringList enumerations{QStringLiteral("single"), QStringLiteral("parallel")};
    if (!enumerationChoice.isEmpty())
        enumerations = {enumerationChoice};
    LinuxFolderEnumerator single;
    // The first folder a count reads is the watched folder itself. Without
    // --block there is no hook: a hook costs the workers a path per folder.
    std::atomic<bool> blockNext = false;
    ParallelFolderEnumerator parallel(
        arguments.workers,
        blockMs <= 0 ? ParallelFolderEnumerator::ReadHook()
                     : [&blockNext, blockMs](const std::string&) {
                           if (blockNext.exchange(false))
                               std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
                       });

    app.processEvents();
    const double idleMiB = StatusMiB("VmRSS");
    QTextStream out(stdout);
    // One count of `dir`, and its line; `turn` names it among several.
    const auto countOnce = [&](const QString& dir, const QString& enumeration, bool gather,
                               const char* turn) {
        FolderEnumerator& enumerator = enumeration == QLatin1String("single")
                                           ? static_cast<FolderEnumerator&>(single)
                                           : parallel;
        FolderScan scan(enumerator, pump,
                        [&](const QString& caption) { window.spinner.setText(caption); });
        scan.setGatherFolderTotals(gather);
        const QByteArray path = WithSeparator(dir);
        qint64 total = 0;
        blockNext = blockMs > 0 && &enumerator == &parallel;
        const Measured measured = Measure(window, [&] { scan.CountFolder(path, total); });
        const double peakMiB = StatusMiB("VmHWM");
        const std::shared_ptr<const FolderTotals> folders = scan.FolderTotalsFound();
        out << "total=" << total << " enum=" << enumeration << " entries=" << scan.EntriesVisited()
            << " wall=" << Fixed(measured.wallSeconds, 3)
            << " cpu=" << Fixed(measured.cpuSeconds, 3) << " idle_mib=" << Fixed(idleMiB, 1)
            << " peak_mib=" << Fixed(peakMiB, 1) << " growth_mib=" << Fixed(peakMiB - idleMiB, 1)
            << " peak_fds=" << window.mostDescriptors
            << " max_gap_ms=" << Fixed(double(window.longestGapNs) / 1e6, 1)
            << " blocked_ms=" << (enumeration == QLatin1String("parallel") ? blockMs : 0)
            << " folders=" << (folders ? folders->Count() : 0) << " folders_mib="
            << Fixed(folders ? double(folders->MemoryBytes()) / (1024.0 * 1024.0) : 0.0, 2);
        if (&enumerator == &parallel) {
            const ParallelFolderEnumerator::ReadingStats stats = parallel.Stats();
            out << " busy=" << Fixed(stats.busySeconds / measured.wallSeconds, 1) << '/'
                << stats.workers << " ready_mean=" << Fixed(stats.readyMean, 1)
                << " jobs=" << stats.jobs << " walk_waits=" << stats.walkWaits
                << " walk_wait_ms=" << Fixed(stats.walkWaitSeconds * 1000, 0);
        }
        if (turn)
            out << " turn=" << turn;
        out << " dir=" << dir << Qt::endl;
        return std::make_pair(measured.wallSeconds, folders);
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    for (const QString& dir : args)
        for (const QString& enumeration : enumerations) {
            if (arguments.alternate > 0) {
                std::vector<double> with;
                std::vector<double> without;
                for (int round = 0; round < arguments.alternate; ++round) {
                    with.push_back(countOnce(dir, enumeration, true, "with").first);
                    without.push_back(countOnce(dir, enumeration, false, "without").first);
                }
                out << "compare enum=" << enumeration << " rounds=" << arguments.alternate
                    << " with_median=" << Fixed(median(with), 3)
                    << " without_median=" << Fixed(median(without), 3)
                    << " ratio=" << Fixed(median(with) / median(without), 3) << " dir=" << dir
                    << Qt::endl;
            } else {
                countOnce(dir, enumeration, arguments.folderTotals, nullptr);
            }
            if (arguments.culprits > 0)
                TimeCulprits(
                    dir, arguments.culprits, countOnce(dir, enumeration, true, "before").second,
                    [&] { return countOnce(dir, enumeration, true, "after").second; }, out);
        }
    return 0;
}
