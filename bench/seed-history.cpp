// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a made-up history beside Bytetall.ini in the current folder, through
// the program's own history store: one pass an hour over DAYS days, ending
// half an hour ago, in which each watch grows by about BYTES_PER_DAY a day
// (with a daily swing) to end at LAST_BYTES. For pictures of the History
// window and for trying it out; it never touches the settings file.
//
//   seed-history DAYS FOLDER DESCRIPTION LAST_BYTES BYTES_PER_DAY [FOLDER ...]

#include "history/HistoryStore.h"
#include "settings/SettingsFile.h"

#include <cmath>
#include <cstdio>
#include <QCoreApplication>
#include <QFile>

namespace {

struct Seed
{
    QByteArray Folder;
    QByteArray Description;
    qint64 Last = 0;
    qint64 PerDay = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 5 || (args.size() - 1) % 4 != 0) {
        std::fprintf(stderr, "usage: seed-history DAYS FOLDER DESCRIPTION LAST_BYTES "
                             "BYTES_PER_DAY [FOLDER DESCRIPTION LAST_BYTES BYTES_PER_DAY ...]\n");
        return 2;
    }
    const int days = args[0].toInt();
    QList<Seed> seeds;
    for (qsizetype i = 1; i + 3 < args.size(); i += 4)
        seeds.append({QFile::encodeName(args[i]), args[i + 1].toUtf8(), args[i + 2].toLongLong(),
                      args[i + 3].toLongLong()});

    HistoryStore store(
        HistoryStore::PathBeside(QString::fromLatin1(SettingsFile::DefaultFileName)));
    if (!store.Keeping() && !store.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
        return 1;
    }
    const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const int hours = days * 24;
    for (int hour = hours; hour >= 0; --hour) {
        QList<WatchCount> counts;
        for (const Seed& seed : seeds) {
            const double daysLeft = hour / 24.0;
            // Busy days and quiet nights: the total swings around its trend.
            const double swing = 0.15 * double(seed.PerDay) * std::sin(daysLeft * 2 * M_PI);
            WatchCount count;
            count.FolderPath = seed.Folder;
            count.Description = seed.Description;
            count.Total =
                hour == 0 ? seed.Last : seed.Last - qint64(daysLeft * double(seed.PerDay) + swing);
            count.Entries = quint64(count.Total / (4 << 20));
            count.Finished = end.addSecs(-qint64(hour) * 3600);
            counts.append(count);
        }
        store.Record(counts);
    }
    store.Flush();
    if (!store.ErrorText().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.ErrorText()));
        return 1;
    }
    return 0;
}
