// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "app/Forms.h"
#include "app/SingleWindow.h"
#include "app/StartupFolders.h"
#include "app/Translations.h"
#include "cli/CommandLine.h"
#include "cli/FolderArguments.h"
#include "cli/ProgramStart.h"
#include "platform/ProcessEnd.h"
#include "ui/Unit1.h"

#include <chrono>
#include <cstdio>
#include <QFileInfo>

namespace {

// How long the end of the program waits for background work, all of it.
constexpr std::chrono::milliseconds BackgroundWorkBound{200};

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int RunWindow(int argc, char** argv, const CommandLineOptions& options)
{
    if (!ProgramStart::HasDisplay())
        return ProgramStart::NoDisplay(stderr);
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
    if (!ProgramStart::SwitchHistory(options))
        return CommandLine::ExitIncomplete;
    // After --history, whose messages go to standard error in English.
    Translations::Install();
    const bool newList = !QFileInfo::exists(options.SettingsFile);
    Forms forms{ProgramStart::Settings(options)};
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

} // namespace

// The window program, which `bytetally` becomes for the window's command
// lines. Started on its own it runs the others as `bytetally` does.
int main(int argc, char** argv)
{
    ProgramStart::Prepare();
    const CommandLineOptions options = CommandLine::Parse(argc, argv);
    if (const std::optional<int> status = ProgramStart::RunWithoutWindow(argc, argv, options))
        return *status;
    return RunWindow(argc, argv, options);
}
