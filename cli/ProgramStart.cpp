// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgramStart.h"

#include "cli/HeadlessCount.h"
#include "cli/HistoryCommands.h"
#include "platform/DescriptorLimit.h"
#include "platform/ProcessEnd.h"
#include "walk/FolderEnumerator.h"

#include <csignal>
#include <memory>
#include <QCoreApplication>

namespace {

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// --count and --export-history make no GUI object at all, so that they run
// with no display and no platform plug-in.
int CountOrExport(int argc, char** argv, const CommandLineOptions& options)
{
    QCoreApplication app(argc, argv);
    if (options.mode == CommandLineOptions::Mode::ExportHistory) {
        if (!ProgramStart::SwitchHistory(options))
            return CommandLine::ExitIncomplete;
        return HistoryCommands::Export(options.SettingsFile, options.ExportHistoryFile, stdout,
                                       stderr);
    }
    // Nothing to count is a bad command line, told before --history writes.
    const std::optional<QList<WatchCounter::Folder>> watches =
        HeadlessCount::Watches(options, stderr);
    if (!watches)
        return CommandLine::ExitUsage;
    if (!ProgramStart::SwitchHistory(options))
        return CommandLine::ExitIncomplete;
    // Never destroyed: once the report is out (and the history and the
    // Prometheus file written) the process ends at once, and nothing waits
    // for the walk's threads to end, nor frees its memory a piece at a time.
    const std::unique_ptr<FolderEnumerator> enumerator = CreateFolderEnumerator();
    ProcessEnd::Now(HeadlessCount::Run(options, *watches, *enumerator, stdout, stderr));
}

} // namespace

namespace ProgramStart {

SettingsFile Settings(const CommandLineOptions& options)
{
    return SettingsFile(options.SettingsFile, options.UserSettings
                                                  ? SettingsFile::Folder::MadeOnSave
                                                  : SettingsFile::Folder::MustExist);
}

bool SwitchHistory(const CommandLineOptions& options)
{
    return !options.History || HistoryCommands::Switch(Settings(options), *options.History, stderr);
}

void Prepare()
{
    DescriptorLimit::RaiseToHardLimit();
    std::signal(SIGXFSZ, SIG_IGN);
}

std::optional<int> RunWithoutWindow(int argc, char** argv, const CommandLineOptions& options)
{
    switch (options.mode) {
    case CommandLineOptions::Mode::Help:
        Print(stdout, CommandLine::HelpText());
        return CommandLine::ExitOk;
    case CommandLineOptions::Mode::Version:
        Print(stdout, CommandLine::VersionText() + QLatin1Char('\n'));
        return CommandLine::ExitOk;
    case CommandLineOptions::Mode::Error:
        Print(stderr, QStringLiteral("bytetally: ") + options.ErrorText + QStringLiteral("\n\n") +
                          CommandLine::HelpText());
        return CommandLine::ExitUsage;
    case CommandLineOptions::Mode::Count:
    case CommandLineOptions::Mode::ExportHistory:
        return CountOrExport(argc, argv, options);
    case CommandLineOptions::Mode::Window:
        break;
    }
    return std::nullopt;
}

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

int NoDisplay(FILE* err)
{
    Print(err, QStringLiteral("bytetally: no display to show the window on; --count counts "
                              "without one.\n"));
    return CommandLine::ExitIncomplete;
}

} // namespace ProgramStart
