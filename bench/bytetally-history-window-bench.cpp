// SPDX-License-Identifier: GPL-3.0-or-later
// The History window on a large history: how soon it shows the plot, how long
// the window stands still, and how much memory it takes.
//
//   bytetally-history-window-bench --seed [--rows N] DIR
//   bytetally-history-window-bench DIR
//
// With --seed, writes a history into DIR (which must not hold one yet): one
// watch, /home/user/big, with N rows (default 10,000,000) one every 3 seconds
// up to now, its total growing by about 1 MiB an hour with a swing and, now
// and then, a spike of a gibibyte for one row. The rows go in by SQL, as a
// file grown over time would hold them; the thinning is marked done so that
// the next pass thins only what crosses its boundaries then.
//
// Without it, opens the History window on that watch with the range
// "Everything" and measures, in one line of key=value pairs:
//
//   rows            the watch's rows
//   first_plot_ms   from the window being asked to show until its line has
//                   points
//   points          the points it plots
//   open_stall_ms   the longest the window thread stood still from the ask
//                   until 2 s after the first plot (a 5 ms timer's largest gap)
//   pass_stall_ms   the same while one pass records a row and the window
//                   follows it (until 2 s after the row shows)
//   pass_ms         from the pass being recorded until the window shows it
//   peak_rss_mb     the process's peak resident memory (VmHWM)
//
// Measure the seeding apart: a process that seeded holds its memory.

#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "ui/HistoryWindow.h"
#include "watchlist/WatchList.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

namespace {

const char UsageText[] = "usage: bytetally-history-window-bench --seed [--rows N] DIR\n"
                         "       bytetally-history-window-bench DIR\n"
                         "       bytetally-history-window-bench --help\n";
const QByteArray Folder = "/home/user/big";
constexpr qint64 SecondsApart = 3;

void Usage(const char* message)
{
    std::fprintf(stderr, "bytetally-history-window-bench: %s\n%s", message, UsageText);
}

double PeakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

int Seed(const QString& path, qint64 rows)
{
    HistoryDatabase db(path, HistoryDatabase::NewConnectionName("seed"));
    if (!db.Open(true, true, 1000)) {
        std::fprintf(stderr, "bytetally-history-window-bench: %s\n", qPrintable(db.ErrorText()));
        return 1;
    }
    const qint64 last = QDateTime::currentSecsSinceEpoch() - 60;
    const qint64 first = last - (rows - 1) * SecondsApart;
    QSqlQuery query(db.Database());
    const auto run = [&](const QString& sql, const QVariantList& values = {}) {
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
        std::fprintf(stderr, "bytetally-history-window-bench: %s\n",
                     qPrintable(query.lastError().text()));
        return false;
    };
    // The swing and the spikes come from the row's number alone: the same
    // history in every run.
    const bool ok =
        run(QStringLiteral("BEGIN")) &&
        run(QStringLiteral("INSERT INTO watch(id, path, description) VALUES(1, ?, 'big')"),
            {Folder}) &&
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i + 1 < ?) INSERT INTO sample(watch, time, bytes, entries,"
                           " unreadable, full) SELECT 1, ? + i * ?, 100000000000 + i * 873"
                           " + (i * 7919) % 4000000 + CASE WHEN i % 1000003 = 500000"
                           " THEN 1073741824 ELSE 0 END, 20000 + i / 1000, 0, 1 FROM n"),
            {rows, first, SecondsApart}) &&
        run(QStringLiteral("UPDATE thinned SET until = ? - 30 * 86400 WHERE period = 3600"),
            {last}) &&
        run(QStringLiteral("UPDATE thinned SET until = ? - 365 * 86400 WHERE period = 86400"),
            {last}) &&
        run(QStringLiteral("COMMIT"));
    return ok ? 0 : 1;
}

// The longest gap between the turns of a 5 ms timer on this thread.
class StallMeter
{
public:
    StallMeter()
    {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
    }
    void Start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 Stop()
    {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Runs the event loop until `done` or `timeoutMs`; false on the timeout.
template <typename Done> bool RunUntil(Done done, qint64 timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void RunFor(qint64 ms)
{
    RunUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before the application object, whose
    // platform may have words of its own for standard error.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    bool seed = false;
    qint64 rows = 10'000'000;
    QString dir;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (arg == QLatin1String("--seed")) {
            seed = true;
        } else if (arg == QLatin1String("--rows")) {
            bool ok = false;
            rows = i + 1 < args.size() ? args[++i].toLongLong(&ok) : 0;
            if (!ok || rows < 1 || rows > 100'000'000) {
                Usage("--rows takes a whole number from 1 to 100000000");
                return 2;
            }
        } else if (arg.startsWith(QLatin1Char('-')) || !dir.isEmpty()) {
            Usage(qPrintable(QStringLiteral("unknown argument %1").arg(arg)));
            return 2;
        } else {
            dir = arg;
        }
    }
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        Usage("a folder is needed");
        return 2;
    }
    const QString path = QDir(dir).filePath(QLatin1String(HistoryStore::FileName));
    if (seed && QFileInfo::exists(path)) {
        Usage(qPrintable(QStringLiteral("%1 is there already").arg(path)));
        return 2;
    }
    if (!seed && !QFileInfo::exists(path)) {
        Usage(qPrintable(QStringLiteral("%1 is missing: seed it first").arg(path)));
        return 2;
    }
    QApplication app(argc, argv);
    if (seed)
        return Seed(path, rows);

    // The main window is on screen before the History window opens: the
    // fonts and the drawing are set up by then.
    QWidget mainWindow;
    mainWindow.resize(400, 200);
    mainWindow.show();
    RunFor(200);

    HistoryStore store(path);
    WatchList watches;
    watches.AddWatchRow(Folder, "big", {});
    HistoryWindow window(store, watches);
    QLineSeries* line = window.Series1;
    StallMeter stalls;

    // The ask comes from the event loop, as a click on the menu would.
    QElapsedTimer clock;
    stalls.Start();
    QTimer::singleShot(0, [&] {
        clock.start();
        window.ShowWatch(Folder);
    });
    if (!RunUntil([&] { return clock.isValid() && line->count() > 0; }, 600'000)) {
        std::fprintf(stderr, "bytetally-history-window-bench: no plot after 10 minutes\n");
        return 1;
    }
    const qint64 firstPlot = clock.elapsed();
    RunFor(2000);
    const qint64 openStall = stalls.Stop();
    const int points = line->count();

    // One pass: the watch a gibibyte larger, so that the row shows as a new
    // highest point.
    WatchCount count;
    count.FolderPath = Folder;
    count.Description = "big";
    count.Total = qint64(200) << 30;
    count.Entries = 30000;
    count.Finished = QDateTime::currentDateTimeUtc();
    const auto showsPass = [&] {
        for (int i = line->count() - 1; i >= 0 && i >= line->count() - 8; --i)
            if (line->at(i).x() >= double(count.Finished.toMSecsSinceEpoch() - 1000))
                return true;
        return false;
    };
    stalls.Start();
    clock.restart();
    store.Record({count});
    if (!RunUntil(showsPass, 600'000)) {
        std::fprintf(stderr, "bytetally-history-window-bench: the pass did not show\n");
        return 1;
    }
    const qint64 passMs = clock.elapsed();
    RunFor(2000);
    const qint64 passStall = stalls.Stop();

    const double peak = PeakRssMb();
    qint64 shownRows = -1;
    {
        HistoryDatabase db(path, HistoryDatabase::NewConnectionName("count"));
        if (!db.Open(false, false, 1000))
            return 1;
        QSqlQuery query(db.Database());
        if (query.exec(QStringLiteral("SELECT count(*) FROM sample WHERE watch = 1")) &&
            query.next())
            shownRows = query.value(0).toLongLong();
    }
    std::printf("rows=%lld first_plot_ms=%lld points=%d open_stall_ms=%lld pass_stall_ms=%lld "
                "pass_ms=%lld peak_rss_mb=%.0f\n",
                static_cast<long long>(shownRows), static_cast<long long>(firstPlot), points,
                static_cast<long long>(openStall), static_cast<long long>(passStall),
                static_cast<long long>(passMs), peak);
    return 0;
}
