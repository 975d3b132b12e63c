// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the history store as the program does, with a simulated clock, and
// reports how large the file grows and how long a pass's write takes.
//
//   bytetally-history-bench [--watches N] [--days D] [--interval S]
//                           [--all-change] [--dir DIR]
//
// N watches (default 10) are counted every S seconds (default 60) for D days
// (default 365) of simulated time, which starts on 2026-01-01 UTC; each pass
// is recorded and written before the next (Record, then Flush). The totals
// grow as a set of real folders might (the same every run):
//
//   - watch 0 never changes (a row an hour);
//   - watch 1 grows every pass by 40 to 60 KiB (a log folder);
//   - the others change in 2 % (watch 2) to 2 % * (N - 1) (capped at 50 %)
//     of the passes, by -64 KiB to +256 KiB, and now and then (one change in
//     a thousand) by a gibibyte.
//
// With --all-change, every watch changes in every pass, so that each pass
// writes a row for every watch (the worst case for a pass's write).
//
// One line of key=value pairs: watches, passes, days, rows (left at the
// end), file_bytes (the file once the store is closed), wal_bytes (its
// write-ahead log just before), and the time of a pass's write transaction
// as timed on the writer thread: write_median_us, write_p99_us and
// write_max_us (wall time: it grows when other programs load the machine),
// and its processor time on that thread, write_cpu_median_us and
// write_cpu_max_us. The write-ahead log is copied into the file after every 64th
// commit, outside the transaction, on the same thread: checkpoint_median_us
// and checkpoint_max_us. wall_s for the whole run. Every pass writes at least one row
// (watch 1 always changes), so every pass is timed. The file goes into DIR
// (kept) or into a temporary folder (removed).

#include "history/HistoryStore.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <vector>

namespace {

const char UsageText[] = "usage: bytetally-history-bench [--watches N] [--days D] [--interval S]\n"
                         "                               [--all-change] [--dir DIR]\n"
                         "       bytetally-history-bench --help\n";

void Usage(const char* message)
{
    std::fprintf(stderr, "bytetally-history-bench: %s\n%s", message, UsageText);
}

// A number given to `option`, from 1 to `most`; -1 when it is not one.
qint64 PositiveNumber(const QString& text, qint64 most)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 1 && value <= most ? value : -1;
}

// The same numbers in every run.
class Random
{
public:
    quint32 Next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<quint32>(state_ >> 33);
    }
    // From `low` to `high`, both included.
    qint64 Between(qint64 low, qint64 high)
    {
        return low + static_cast<qint64>(Next() % static_cast<quint64>(high - low + 1));
    }
    bool Chance(double p) { return Next() < p * 4294967296.0; }

private:
    quint64 state_ = 20260101;
};

double Microseconds(qint64 ns)
{
    return static_cast<double>(ns) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 watches = 10;
    qint64 days = 365;
    qint64 interval = 60;
    bool allChange = false;
    QString dir;

    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (arg == QLatin1String("--all-change")) {
            allChange = true;
            continue;
        }
        if (arg != QLatin1String("--watches") && arg != QLatin1String("--days") &&
            arg != QLatin1String("--interval") && arg != QLatin1String("--dir")) {
            Usage(qPrintable(QStringLiteral("unknown option %1").arg(arg)));
            return 2;
        }
        if (i + 1 >= args.size()) {
            Usage(qPrintable(QStringLiteral("%1 needs a value").arg(arg)));
            return 2;
        }
        const QString value = args[++i];
        if (arg == QLatin1String("--dir")) {
            if (!QFileInfo(value).isDir()) {
                Usage(qPrintable(QStringLiteral("%1 is not a folder").arg(value)));
                return 2;
            }
            dir = value;
            continue;
        }
        const qint64 most = arg == QLatin1String("--watches") ? 100000
                            : arg == QLatin1String("--days")  ? 36500
                                                              : 86400;
        const qint64 number = PositiveNumber(value, most);
        if (number < 0) {
            Usage(qPrintable(QStringLiteral("%1 takes a whole number from 1 to %2, not \"%3\"")
                                 .arg(arg)
                                 .arg(most)
                                 .arg(value)));
            return 2;
        }
        if (arg == QLatin1String("--watches"))
            watches = number;
        else if (arg == QLatin1String("--days"))
            days = number;
        else
            interval = number;
    }
    if (watches < 2 && !allChange) {
        Usage("the growth model needs --watches 2 or more (or --all-change)");
        return 2;
    }

    QTemporaryDir temporary;
    if (dir.isEmpty()) {
        if (!temporary.isValid()) {
            Usage("cannot make a temporary folder");
            return 1;
        }
        dir = temporary.path();
    }
    const QString path = QDir(dir).filePath(QLatin1String(HistoryStore::FileName));
    if (QFileInfo::exists(path)) {
        Usage(qPrintable(QStringLiteral("%1 is there already").arg(path)));
        return 2;
    }

    QList<WatchCount> counts;
    for (qint64 i = 0; i < watches; ++i) {
        WatchCount count;
        count.FolderPath = "/home/user/folder-" + QByteArray::number(i);
        count.Description = "folder-" + QByteArray::number(i) + " on /home";
        count.Total = 1'000'000'000 + i * 37'000'000;
        count.Entries = 10'000 + static_cast<quint64>(i) * 100;
        counts.append(count);
    }

    Random random;
    const qint64 start = 1767225600; // 2026-01-01T00:00:00Z
    const qint64 passes = days * 86400 / interval;
    std::vector<qint64> writes;
    writes.reserve(static_cast<size_t>(passes));
    std::vector<qint64> writesCpu;
    writesCpu.reserve(static_cast<size_t>(passes));
    std::vector<qint64> checkpoints{0};
    qint64 walBytes = 0;
    qint64 rows = 0;
    QElapsedTimer wall;
    wall.start();
    {
        HistoryStore store(path);
        if (!store.Start()) {
            std::fprintf(stderr, "bytetally-history-bench: %s\n", qPrintable(store.ErrorText()));
            return 1;
        }
        for (qint64 pass = 0; pass < passes; ++pass) {
            const QDateTime now = QDateTime::fromSecsSinceEpoch(start + pass * interval, Qt::UTC);
            for (qint64 i = 0; i < watches; ++i) {
                WatchCount& count = counts[i];
                count.Finished = now;
                qint64 change = 0;
                if (allChange) {
                    change = random.Between(1, 1 << 20);
                } else if (i == 1) {
                    change = random.Between(40 << 10, 60 << 10);
                } else if (i >= 2 && random.Chance(std::min(0.5, 0.02 * (i - 1)))) {
                    change = random.Chance(0.001) ? (qint64(1) << 30)
                                                  : random.Between(-(64 << 10), 256 << 10);
                }
                count.Total = std::max<qint64>(0, count.Total + change);
                if (change != 0)
                    count.Entries += static_cast<quint64>(random.Between(0, 3));
            }
            store.Record(counts);
            store.Flush();
            if (!store.ErrorText().isEmpty()) {
                std::fprintf(stderr, "bytetally-history-bench: %s\n",
                             qPrintable(store.ErrorText()));
                return 1;
            }
            writes.push_back(store.LastWriteNanoseconds());
            writesCpu.push_back(store.LastWriteCpuNanoseconds());
            if (store.LastCheckpointNanoseconds() != checkpoints.back())
                checkpoints.push_back(store.LastCheckpointNanoseconds());
        }
        walBytes = QFileInfo(path + QStringLiteral("-wal")).size();
        for (const WatchCount& count : std::as_const(counts))
            rows += store.Samples(count.FolderPath, {}, {}).size();
    }
    const double seconds = wall.elapsed() / 1000.0;

    checkpoints.erase(checkpoints.begin());
    std::sort(writes.begin(), writes.end());
    std::sort(writesCpu.begin(), writesCpu.end());
    std::sort(checkpoints.begin(), checkpoints.end());
    const auto at = [](const std::vector<qint64>& sorted, double fraction) -> qint64 {
        return sorted.empty() ? 0
                              : sorted[std::min(sorted.size() - 1,
                                                static_cast<size_t>(fraction * sorted.size()))];
    };
    std::printf("watches=%lld passes=%lld days=%lld rows=%lld file_bytes=%lld wal_bytes=%lld "
                "write_median_us=%.0f write_p99_us=%.0f write_max_us=%.0f "
                "write_cpu_median_us=%.0f write_cpu_max_us=%.0f "
                "checkpoint_median_us=%.0f checkpoint_max_us=%.0f wall_s=%.1f\n",
                static_cast<long long>(watches), static_cast<long long>(passes),
                static_cast<long long>(days), static_cast<long long>(rows),
                static_cast<long long>(QFileInfo(path).size()), static_cast<long long>(walBytes),
                Microseconds(at(writes, 0.5)), Microseconds(at(writes, 0.99)),
                Microseconds(at(writes, 1.0)), Microseconds(at(writesCpu, 0.5)),
                Microseconds(at(writesCpu, 1.0)), Microseconds(at(checkpoints, 0.5)),
                Microseconds(at(checkpoints, 1.0)), seconds);
    return 0;
}
