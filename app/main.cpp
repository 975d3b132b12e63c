// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "app/Forms.h"
#include "app/SingleWindow.h"
#include "app/StartupFolders.h"
#include "app/Translations.h"
#include "cli/CommandLine.h"
#include "cli/FolderArguments.h"
#include "cli/HeadlessCount.h"
#include "cli/HistoryCommands.h"
#include "platform/DescriptorLimit.h"
#include "platform/ProcessEnd.h"
#include "ui/Unit1.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <QCoreApplication>
#include <QFileInfo>

namespace {

// How long the end of the program waits for background work, all of it.
constexpr std::chrono::milliseconds BackgroundWorkBound{200};

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// The list's settings file; the user's own may have its folder made.
SettingsFile Settings(const CommandLineOptions& options)
{
    return SettingsFile(options.SettingsFile, options.UserSettings
                                                  ? SettingsFile::Folder::MadeOnSave
                                                  : SettingsFile::Folder::MustExist);
}

// --history on|off, before anything else runs on the list. False after a
// failure, which ends the program.
bool SwitchHistory(const CommandLineOptions& options)
{
    return !options.History || HistoryCommands::Switch(Settings(options), *options.History, stderr);
}

// Without any display Qt would abort with a message of its own.
bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

int RunWindow(int argc, char** argv, const CommandLineOptions& options)
{
    if (!HasDisplay()) {
        Print(stderr, QStringLiteral("bytetally: no display to show the window on; --count counts "
                                     "without one.\n"));
        return CommandLine::ExitIncomplete;
    }
    Application app(argc, argv);
    // Before anything reads the list: a window already open on it keeps it.
    SingleWindow single(options.SettingsFile);
    // The history is not switched under an open window, which keeps its own.
    switch (single.Take([&] { return FolderArguments::ExistingFolders(options.Folders, stderr); },
                        !options.History, stderr)) {
    case SingleWindow::Claim::Ours:
        break;
    case SingleWindow::Claim::HandedOver:
        return CommandLine::ExitOk;
    case SingleWindow::Claim::NoAnswer:
        return CommandLine::ExitIncomplete;
    case SingleWindow::Claim::WindowOpen:
        Print(stderr, QStringLiteral("bytetally: a Bytetally window is open on %1; close it "
                                     "before switching the history on or off.\n")
                          .arg(QFileInfo(options.SettingsFile).absoluteFilePath()));
        return CommandLine::ExitIncomplete;
    }
    if (!SwitchHistory(options))
        return CommandLine::ExitIncomplete;
    // After --history, whose messages go to standard error in English.
    Translations::Install();
    const bool newList = !QFileInfo::exists(options.SettingsFile);
    Forms forms{Settings(options)};
    StartupFolders::Add(FolderArguments::ExistingFolders(options.Folders, stderr), newList);
    single.Serve(stderr);
    Form1->show();
    const int status = app.exec();
    // The settings were saved at the close. What is still at work after the
    // bound (the change tracker at the lowest priority on a busy machine, a history
    // file that does not answer) ends with the process rather than hold it.
    if (!Form1->EndBackgroundWork(BackgroundWorkBound))
        ProcessEnd::Now(status);
    return status;
}

// --count and --export-history make no GUI object at all, so that they run
// with no display and no platform plug-in.
int RunWithoutWindow(int argc, char** argv, const CommandLineOptions& options)
{
    QCoreApplication app(argc, argv);
    if (options.mode == CommandLineOptions::Mode::ExportHistory) {
        if (!SwitchHistory(options))
            return CommandLine::ExitIncomplete;
        return HistoryCommands::Export(options.SettingsFile, options.ExportHistoryFile, stdout,
                                       stderr);
    }
    // Nothing to count is a bad command line, told before --history writes.
    const std::optional<QList<WatchCounter::Folder>> watches =
        HeadlessCount::Watches(options, stderr);
    if (!watches)
        return CommandLine::ExitUsage;
    if (!SwitchHistory(options))
        return CommandLine::ExitIncomplete;
    return HeadlessCount::Run(options, *watches, stdout, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file: the window and the commands without one.
    DescriptorLimit::RaiseToHardLimit();
    // A write past the limit on file sizes (ulimit -f) then fails with EFBIG
    // and the save says so, leaving the old file, rather than end the
    // program with whatever it had not saved.
    std::signal(SIGXFSZ, SIG_IGN);
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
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
        return RunWithoutWindow(argc, argv, options);
    case CommandLineOptions::Mode::Window:
        break;
    }
    return RunWindow(argc, argv, options);
}
