// Counts folders with the program's own scan and pump, as the main window
// does, and reports how fast and how smoothly it went.
//
//   bytetally-bench [--slice MS] [--block MS] [--single|--parallel] DIR...
//
// Each folder is counted with both enumerations, the one-thread walk and the
// parallel read-ahead (or only the one asked for). For each folder and
// enumeration, one line of key=value pairs: the total, the entries
// visited, wall and CPU seconds, the process's resident memory when idle and
// at its peak, the most file descriptors open at once, and the longest gap
// between two firings of a 5 ms timer that runs during the count (how long
// the window would have stood still).
//
// With --block, the parallel read-ahead's reading of each watched folder is
// held up for MS milliseconds, as on a hung network volume, and the walk
// waits for it: the longest gap then tells how smoothly the window is served
// while the walk waits (the aim: within about 20 ms). Count an empty folder
// to measure the wait alone:
//
//   bytetally-bench --block 2000 --parallel "$(mktemp -d)"

#include "core/ProgramState.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "walk/LinuxFolderEnumerator.h"
#include "walk/ParallelFolderEnumerator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTextStream>
#include <QTimer>
#include <thread>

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

double CpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    int sliceMs = MessagePump::DefaultSliceMs;
    if (args.size() >= 2 && args[0] == QLatin1String("--slice")) {
        sliceMs = args[1].toInt();
        args = args.mid(2);
    }
    int blockMs = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--block")) {
        blockMs = args[1].toInt();
        args = args.mid(2);
    }
    QStringList enumerations{QStringLiteral("single"), QStringLiteral("parallel")};
    if (!args.isEmpty() &&
        (args[0] == QLatin1String("--single") || args[0] == QLatin1String("--parallel"))) {
        enumerations = {args[0].mid(2)};
        args = args.mid(1);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: bytetally-bench [--slice MS] [--block MS] [--single|--parallel] "
                     "DIR...\n");
        return 2;
    }

    QLabel spinner;
    spinner.setFixedSize(32, 25);
    spinner.show();
    MessagePump pump(sliceMs);
    LinuxFolderEnumerator single;
    // The first folder a count reads is the watched folder itself. Without
    // --block there is no hook: a hook costs the workers a path per folder.
    std::atomic<bool> blockNext = false;
    ParallelFolderEnumerator parallel(
        0, blockMs <= 0 ? ParallelFolderEnumerator::ReadHook()
                        : [&blockNext, blockMs](const std::string&) {
                              if (blockNext.exchange(false))
                                  std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
                          });

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    int mostDescriptors = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        longestGapNs = qMax(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
        mostDescriptors = qMax(mostDescriptors, OpenDescriptors());
    });

    app.processEvents();
    const double idleMiB = StatusMiB("VmRSS");
    QTextStream out(stdout);
    for (const QString& dir : args)
        for (const QString& enumeration : enumerations) {
            FolderEnumerator& enumerator = enumeration == QLatin1String("single")
                                               ? static_cast<FolderEnumerator&>(single)
                                               : parallel;
            FolderScan scan(enumerator, pump,
                            [&](const QString& caption) { spinner.setText(caption); });
            QByteArray path = QFile::encodeName(dir);
            if (!path.endsWith('/'))
                path.append('/');
            const quint64 entriesBefore = scan.EntriesVisited();
            qint64 total = 0;
            longestGapNs = 0;
            mostDescriptors = OpenDescriptors();
            tick.start();
            sinceTick.start();
            QElapsedTimer wall;
            wall.start();
            const double cpuStart = CpuSeconds();
            blockNext = blockMs > 0 && &enumerator == &parallel;
            scan.CountFolder(path, total);
            const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
            const double cpuSeconds = CpuSeconds() - cpuStart;
            longestGapNs = qMax(longestGapNs, sinceTick.nsecsElapsed());
            tick.stop();
            const double peakMiB = StatusMiB("VmHWM");
            out << "total=" << total << " enum=" << enumeration
                << " entries=" << (scan.EntriesVisited() - entriesBefore)
                << " wall=" << QString::number(wallSeconds, 'f', 3)
                << " cpu=" << QString::number(cpuSeconds, 'f', 3)
                << " idle_mib=" << QString::number(idleMiB, 'f', 1)
                << " peak_mib=" << QString::number(peakMiB, 'f', 1)
                << " growth_mib=" << QString::number(peakMiB - idleMiB, 'f', 1)
                << " peak_fds=" << mostDescriptors
                << " max_gap_ms=" << QString::number(double(longestGapNs) / 1e6, 'f', 1)
                << " blocked_ms=" << (enumeration == QLatin1String("parallel") ? blockMs : 0)
                << " dir=" << dir << Qt::endl;
        }
    return 0;
}
