// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

// What the command line asks for. Parsing only reads: nothing is written and
// no window is made until main() acts on the result.
struct CommandLineOptions
{
    enum class Mode
    {
        Window,        // the window, with any folder arguments added to its list
        Count,         // --count: count once, print, exit
        ExportHistory, // --export-history FILE.csv: write the CSV, exit
        Help,          // --help: the usage on standard output
        Version,       // --version: "Bytetally 1.00" on standard output
        Error          // a bad command line: ErrorText, then the usage on standard error, exit 2
    };

    Mode mode = Mode::Window;
    QString ErrorText;

    // The settings file: --settings FILE, the user's configuration folder
    // with --user-settings, else "Bytetall.ini" in the current folder. The
    // history lives beside it.
    QString SettingsFile;
    // The settings file is the user's own in $XDG_CONFIG_HOME/bytetally/,
    // whose folder is made (mode 0700) on the first save.
    bool UserSettings = false;
    // --settings or --user-settings was given.
    bool SettingsGiven = false;

    // Folder arguments, as the system's bytes (a name that is not UTF-8
    // arrives whole).
    QByteArrayList Folders;
    // --exclude patterns, in the order given, as the system's bytes: what a
    // count of the folder arguments leaves out.
    QByteArrayList Exclusions;

    bool Json = false;
    // --top N: the N largest folders inside each watch; 0 when not given.
    int Top = 0;
    QString PrometheusFile;
    bool PrometheusCompat = false;
    // --prometheus-depth D: the folders down to D levels below each watch
    // in the Prometheus file too; 0 when not given.
    int PrometheusDepth = 0;

    // --history on|off.
    std::optional<bool> History;
    QString ExportHistoryFile;
};

namespace CommandLine {

// Exit statuses of the command-line modes.
constexpr int ExitOk = 0;
constexpr int ExitIncomplete = 1; // a watch missing, unreadable or partial; no history to export
constexpr int ExitUsage = 2;
// --prometheus: the file could not be written. Apart from 1, which a timer
// takes as success (a partial count still writes its file), so that a
// collector that never gets a file is not left unnoticed.
constexpr int ExitNotWritten = 3;

// Parses the process's arguments, argv[0] included.
CommandLineOptions Parse(int argc, const char* const* argv);
// The same from strings (tests); each string is taken as its UTF-8 bytes.
CommandLineOptions Parse(const QStringList& arguments);

// The usage text --help prints.
QString HelpText();
// "Bytetally 1.00".
QString VersionText();

// The settings file the menu entry uses: $XDG_CONFIG_HOME/bytetally/
// Bytetall.ini, with ~/.config when the variable is unset, empty or relative.
QString UserSettingsFile();

} // namespace CommandLine
