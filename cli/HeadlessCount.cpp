// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HeadlessCount.h"

#include "cli/CountProgress.h"
#include "cli/CountReport.h"
#include "cli/FolderArguments.h"
#include "cli/HeadlessWindow.h"
#include "cli/PrometheusText.h"
#include "cli/TerminalWidth.h"
#include "counting/FolderScan.h"
#include "counting/WatchCounter.h"
#include "history/HistoryStore.h"
#include "platform/FileError.h"
#include "platform/MessagePump.h"
#include "settings/SettingsFile.h"
#include "settings/WatchOptionsFile.h"
#include "walk/FolderEnumerator.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/Watch.h"
#include "watchlist/WatchOptions.h"

#include <optional>
#include <QFile>
#include <QThread>
#include <utility>

namespace {

// How long a count waits before it tries again the watches it could not
// count for want of descriptors.
constexpr unsigned long RetryPauseSeconds = 1;

void Say(FILE* err, const QString& text)
{
    std::fputs(("bytetally: " + text + QLatin1Char('\n')).toLocal8Bit().constData(), err);
}

} // namespace

namespace HeadlessCount {

// The folder arguments are each described as a dropped folder is.
std::optional<QList<WatchCounter::Folder>> Watches(const CommandLineOptions& options, FILE* err)
{
    QList<WatchCounter::Folder> watches;
    if (!options.Folders.isEmpty()) {
        const ExclusionRules exclusions = WatchOptions::RulesOf(options.Exclusions);
        for (const QByteArray& argument : options.Folders) {
            const QByteArray path = FolderArguments::Absolute(argument);
            watches.append({.Path = path,
                            .Description = DefaultDescription(path, false),
                            .Exclusions = exclusions});
        }
        return watches;
    }
    // Without its file the window would watch "/"; counting the whole
    // system because a name was mistyped is never what a script wants.
    SettingsFile settings(options.SettingsFile);
    if (!QFile::exists(options.SettingsFile)) {
        const QString target = settings.MissingTarget();
        if (!target.isEmpty())
            Say(err, QStringLiteral("nothing to count: no folders given, and the settings file %1 "
                                    "is a link to %2, which is missing.")
                         .arg(options.SettingsFile, target));
        else
            Say(err, QStringLiteral("nothing to count: no folders given and no settings file %1.")
                         .arg(options.SettingsFile));
        return std::nullopt;
    }
    HeadlessWindow window;
    try {
        settings.LoadSettings(window);
    } catch (const FileError& error) {
        Say(err,
            QStringLiteral("cannot read %1: %2").arg(options.SettingsFile, error.description()));
        return std::nullopt;
    }
    // The watches' patterns, as the window would apply them; a count that
    // left them out would not be the window's.
    WatchOptionsFile watchOptions(WatchOptionsFile::PathBeside(options.SettingsFile));
    watchOptions.Load();
    if (!watchOptions.Problem().isEmpty()) {
        Say(err, QStringLiteral("cannot read %1").arg(watchOptions.Problem()));
        return std::nullopt;
    }
    const WatchList& list = window.Watches();
    for (int row = 1; row <= list.WatchCount(); ++row)
        watches.append({.Path = list.Row(row).FolderPath,
                        .Description = list.Row(row).Description,
                        .Exclusions = watchOptions.Of(list.Row(row).FolderPath).Exclusions()});
    if (watches.isEmpty()) {
        Say(err,
            QStringLiteral("nothing to count: %1 lists no folders.").arg(options.SettingsFile));
        return std::nullopt;
    }
    return watches;
}

} // namespace HeadlessCount

QList<CountResult> HeadlessCount::CountWatches(FolderEnumerator& enumerator,
                                               const QList<WatchCounter::Folder>& watches,
                                               FILE* err, CountProgress::Clock clock,
                                               int pumpSliceMs)
{
    MessagePump pump(pumpSliceMs);
    CountProgress progress(err, std::move(clock));
    // The watched folder as the progress line shows it, the walk's path
    // below it following.
    QByteArray shownRoot;
    // The entries of the watches counted so far, as the report gives them:
    // the line shows these and the walk's own, never what the walk passes
    // over ("." and "..") nor a walk whose count is thrown away.
    quint64 entriesBefore = 0;
    const auto showFolder = [&](const QByteArray& below) {
        const QByteArray folder = shownRoot + below;
        return folder.isEmpty() ? QByteArray("/") : folder;
    };
    FolderScan scan(enumerator, pump, [&](const QString&) {
        if (progress.Shown())
            progress.Update(entriesBefore + scan.Findings().entries,
                            showFolder(enumerator.TopPath()));
    });
    WatchCounter counter(scan);

    const auto countOne = [&](const WatchCounter::Folder& watch) {
        shownRoot = watch.Path == "/" ? QByteArray() : watch.Path;
        while (shownRoot.endsWith('/'))
            shownRoot.chop(1);
        CountResult result = counter.Count(watch);
        entriesBefore += result.Count.Entries;
        // A walk that ends between two updates would leave the line behind.
        progress.Update(entriesBefore, showFolder({}));
        return result;
    };

    // The first is opened at once: read ahead, its first batch would be read
    // by one worker alone, the others waiting, before the walk takes it up.
    counter.Expect(watches.mid(1));
    QList<CountResult> results;
    for (const WatchCounter::Folder& watch : watches)
        results.append(countOne(watch));
    bool paused = false;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].State != WatchCounter::Status::OutOfDescriptors)
            continue;
        if (!std::exchange(paused, true))
            QThread::sleep(RetryPauseSeconds);
        results[i] = countOne(watches[i]);
    }
    progress.Finish(entriesBefore, showFolder({}));
    return results;
}

namespace {

// The counts go into the history of the settings file's list when it is
// kept, as the window's pass records them: every watch whose folder was
// read, partial counts included, missing and unopened ones left out.
void RecordHistory(const QString& settingsFile, const QList<CountResult>& results, FILE* err)
{
    HistoryStore store(HistoryStore::PathBeside(settingsFile));
    if (!store.Keeping())
        return;
    QList<WatchCount> counts;
    for (const CountResult& result : results) {
        if (result.State == WatchCounter::Status::Counted)
            counts.append(result.Count);
    }
    store.Record(counts);
    store.Flush();
    if (const QString fault = store.ErrorText(); !fault.isEmpty())
        Say(err, QStringLiteral("the counts were not recorded in the history: %1").arg(fault));
}

// Writes the Prometheus file of the count. False, with the reason on `err`,
// when the file cannot be written.
bool WritePrometheus(const CommandLineOptions& options, const QDateTime& finished,
                     const QList<CountResult>& results, FILE* err)
{
    QString error;
    if (PrometheusText::Write(options.PrometheusFile,
                              PrometheusText::Text(results, finished, options.PrometheusCompat,
                                                   options.PrometheusDepth),
                              error))
        return true;
    Say(err, error);
    return false;
}

int ExitStatus(const QList<CountResult>& results)
{
    for (const CountResult& result : results) {
        if (!result.Complete())
            return CommandLine::ExitIncomplete;
    }
    return CommandLine::ExitOk;
}

} // namespace

namespace HeadlessCount {

int Run(const CommandLineOptions& options, const QList<WatchCounter::Folder>& watches,
        FolderEnumerator& enumerator, FILE* out, FILE* err)
{
    const QList<CountResult> results =
        CountWatches(enumerator, watches, err, {}, MessagePump::DefaultSliceMs);
    const QDateTime finished = QDateTime::currentDateTimeUtc();
    if (options.Folders.isEmpty())
        RecordHistory(options.SettingsFile, results, err);

    // Cut to the terminal's width only where a person reads it; a file or
    // a pipe gets every path whole.
    const QByteArray text =
        options.Json
            ? CountReport::JsonLines(results, options.Top)
            : CountReport::Table(results, options.Top, options.Top > 0 ? TerminalWidth(out) : 0);
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    std::fflush(out);

    int status = ExitStatus(results);
    if (!options.PrometheusFile.isEmpty() && !WritePrometheus(options, finished, results, err))
        status = CommandLine::ExitNotWritten;
    return status;
}

} // namespace HeadlessCount
