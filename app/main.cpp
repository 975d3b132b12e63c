#include "app/Application.h"
#include "app/Forms.h"
#include "cli/CommandLine.h"
#include "cli/FolderArguments.h"
#include "shell/FolderDrop.h"
#include "ui/ErrorBox.h"
#include "ui/Unit1.h"

#include <cstdio>

namespace {

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int RunWindow(int argc, char** argv, const CommandLineOptions& options)
{
    Application app(argc, argv);
    Forms forms{SettingsFile(options.SettingsFile, options.UserSettings
                                                       ? SettingsFile::Folder::MadeOnSave
                                                       : SettingsFile::Folder::MustExist)};
    const QByteArrayList folders = FolderArguments::ExistingFolders(options.Folders, stderr);
    if (!folders.isEmpty())
        ErrorBox::Guard([&] { FolderDrop::FormDropFiles(folders, *Form1); });
    Form1->show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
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
    default:
        break;
    }
    return RunWindow(argc, argv, options);
}
