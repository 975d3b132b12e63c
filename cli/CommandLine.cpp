// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "settings/SettingsFile.h"

#include <limits>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace CommandLine {

namespace {

// One option as the parser takes it and the usage shows it.
struct OptionText
{
    // The long name comes last: Conflict looks values up and words its message by the last name.
    // HelpText puts one dash before a one-letter name and two before a longer one.
    QStringList names;
    const char* valueName; // nullptr for a switch
    const char* description;
    // Each value counts; else a second one is an error.
    bool repeatable = false;
};

// The one table behind the parser, the repeat check in Conflict and the help text, in the order
// the help shows. A new entry is accepted and listed at once, but does nothing until Parse reads
// it; one that only makes sense beside another option also needs a rule in Conflict.
const QList<OptionText>& Options()
{
    static const QList<OptionText> options = {
        {{QStringLiteral("h"), QStringLiteral("help")}, nullptr, "Show this help and exit."},
        {{QStringLiteral("v"), QStringLiteral("version")}, nullptr, "Show the version and exit."},
        {{QStringLiteral("settings")},
         "FILE",
         "Use the settings file FILE instead of Bytetall.ini in the current folder; the "
         "history lives beside it."},
        {{QStringLiteral("user-settings")},
         nullptr,
         "Use the settings file in $XDG_CONFIG_HOME/bytetally/ (~/.config/bytetally/), as the "
         "menu entry does."},
        {{QStringLiteral("count")},
         nullptr,
         "Count the folders given, or else the watches of the settings file, once; print the "
         "totals and exit. Needs no display."},
        {{QStringLiteral("exclude")},
         "PATTERN",
         "With --count of folders: leave out the files and folders PATTERN matches, written as "
         "in .gitignore (node_modules, *.iso, build/ for folders only, /build at the top "
         "only); give it once for each pattern.",
         true},
        {{QStringLiteral("json")},
         nullptr,
         "With --count: print one JSON object per watch and line instead of the table."},
        {{QStringLiteral("top")},
         "N",
         "With --count: under each watch's line, the N folders inside it that hold the most, as "
         "a tree, with their share of the watch; with --json, those N folders in \"folders\"."},
        {{QStringLiteral("prometheus")},
         "FILE",
         "With --count: also write the totals to FILE in the Prometheus text format, for "
         "node_exporter's textfile collector."},
        {{QStringLiteral("prometheus-compat")},
         nullptr,
         "With --prometheus: add node_directory_size_bytes lines with the disk space in use, "
         "as du reports it."},
        {{QStringLiteral("prometheus-depth")},
         "D",
         "With --prometheus: also the sizes of the folders down to D levels (1, 2 or 3) below "
         "each watch, the largest 1000 of a watch."},
        {{QStringLiteral("history")},
         "on|off",
         "Keep a history of the totals beside the settings file, or stop keeping it; then go "
         "on as usual."},
        {{QStringLiteral("export-history")},
         "FILE.csv",
         "Write the history as CSV to FILE.csv, or to standard output when FILE.csv is -, and "
         "exit."},
    };
    return options;
}

void AddOptions(QCommandLineParser& parser)
{
    for (const OptionText& option : Options()) {
        QCommandLineOption parsed(option.names, QString::fromLatin1(option.description));
        // The value name is what makes the parser expect a value. Without it the option is a
        // switch, and the argument after it is read on its own, as a folder for instance.
        if (option.valueName)
            parsed.setValueName(QString::fromLatin1(option.valueName));
        parser.addOption(parsed);
    }
    // This only describes the folders for the parser's own help and sets no limit on their number.
    // HelpText words the same argument separately.
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("Folders to add to the list, or with --count "
                                                "to count instead of the list's watches."),
                                 QStringLiteral("[folder...]"));
}

// `text` in lines of at most 80 characters, indented by six.
QString Wrapped(const QString& text)
{
    const QString indent = QStringLiteral("      ");
    QString wrapped;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // The 1 is the space before the word. With 70 characters in the line, a word of 3 makes 6
        // + 70 + 1 + 3 = 80 and stays, while one of 4 makes 81 and starts a new line. The test for
        // an empty line lets a word too long for any line stand alone, uncut, with no blank line
        // before it.
        if (!line.isEmpty() && indent.size() + line.size() + 1 + word.size() > 80) {
            wrapped += indent + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The loop writes a line out only when the next word does not fit, so the last line is still
    // waiting here.
    return wrapped + indent + line + QLatin1Char('\n');
}

// The option's name as it may be written: the parser takes "-exclude" as
// "--exclude".
bool IsExclude(const QString& argument)
{
    // These are the spellings the argc/argv Parse searches for when it puts a pattern's own bytes
    // back. They have to agree with the single-dash mode set on the parser, or a pattern in the
    // other spelling would keep its decoded form.
    return argument == QLatin1String("--exclude") || argument == QLatin1String("-exclude");
}

// `text` as a number from `lowest` (above 0) to `highest`, digits only; 0
// for anything else.
int WholeNumber(const QString& text, int lowest, int highest)
{
    // toInt alone would also take a sign, as in "+5"; the pattern allows digits only.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = false;
    const int number = text.toInt(&ok);
    // A number too large for an int clears `ok` and so gives 0 as well. For --prometheus-depth,
    // limits 1 and 3, "3" gives 3 and "4" gives 0, which the caller reports as a bad value.
    return ok && digits.match(text).hasMatch() && number >= lowest && number <= highest ? number
                                                                                        : 0;
}

// Starts from fresh options, so nothing read before the error reaches the caller along with it.
CommandLineOptions Failed(const QString& text)
{
    CommandLineOptions options;
    options.mode = CommandLineOptions::Mode::Error;
    options.ErrorText = text;
    return options;
}

// The checks the parser cannot make: values, and options that only make
// sense together.
QString Conflict(const QCommandLineParser& parser, const CommandLineOptions& options)
{
    // Given twice, the last value would win without a word.
    for (const OptionText& option : Options()) {
        // A switch given twice means the same as once and passes. For "--top 3 --top 5" there are
        // two values, and that is refused.
        if (option.valueName && !option.repeatable &&
            parser.values(option.names.constLast()).size() > 1)
            return QStringLiteral("--%1 is given more than once.").arg(option.names.constLast());
    }
    // An empty name is no folder, so it passes here and gets its own message further down.
    if (parser.isSet(QStringLiteral("settings")) && QFileInfo(options.SettingsFile).isDir())
        return QStringLiteral("--settings names a folder, %1; give a file.")
            .arg(options.SettingsFile);
    // As du and find refuse it: an unset variable must not stand for ".".
    if (options.Folders.contains(QByteArray()))
        return QStringLiteral("An empty folder argument names no folder; give . for the "
                              "current folder.");
    const bool count = parser.isSet(QStringLiteral("count"));
    // --prometheus-compat and --prometheus-depth are not in this list: they need --prometheus,
    // which in turn needs --count.
    for (const char* needsCount : {"json", "top", "prometheus"}) {
        if (parser.isSet(QString::fromLatin1(needsCount)) && !count)
            return QStringLiteral("--%1 needs --count.").arg(QString::fromLatin1(needsCount));
    }
    if (parser.isSet(QStringLiteral("exclude"))) {
        if (!count)
            return QStringLiteral("--exclude needs --count.");
        if (options.Folders.isEmpty())
            return QStringLiteral("--exclude applies to the folders given; the watches of a "
                                  "settings file keep their own patterns.");
        if (options.Exclusions.contains(QByteArray()))
            return QStringLiteral("--exclude needs a pattern.");
    }
    // Null means that --prometheus was not given at all. An empty file name is a different
    // mistake, with its own message below.
    if (options.PrometheusCompat && options.PrometheusFile.isNull())
        return QStringLiteral("--prometheus-compat needs --prometheus.");
    if (options.PrometheusDepth > 0 && options.PrometheusFile.isNull())
        return QStringLiteral("--prometheus-depth needs --prometheus.");
    // Parse lets --user-settings win, so without this check the file named by --settings would be
    // dropped without a word.
    if (parser.isSet(QStringLiteral("settings")) && options.UserSettings)
        return QStringLiteral("--settings and --user-settings name two settings files; give one.");
    if (parser.isSet(QStringLiteral("settings")) && options.SettingsFile.isEmpty())
        return QStringLiteral("--settings needs a file name.");
    if (parser.isSet(QStringLiteral("prometheus")) && options.PrometheusFile.isEmpty())
        return QStringLiteral("--prometheus needs a file name.");
    // SettingsGiven covers --settings and --user-settings alike. The default settings file does
    // not count as given, so "--count DIR" alone is no conflict.
    if (count && options.SettingsGiven && !options.Folders.isEmpty())
        return QStringLiteral("--count counts either the folders given or the watches of the "
                              "settings file, not both.");
    if (parser.isSet(QStringLiteral("export-history"))) {
        if (options.ExportHistoryFile.isEmpty())
            return QStringLiteral("--export-history needs a file name.");
        if (count)
            return QStringLiteral("--export-history and --count cannot run together.");
        if (!options.Folders.isEmpty())
            return QStringLiteral("--export-history takes no folders.");
    }
    return {};
}

} // namespace

CommandLineOptions Parse(int argc, const char* const* argv)
{
    // The parser works on strings; a folder argument must keep its bytes.
    // An argument that is valid UTF-8 survives the trip as it is; any other
    // is kept aside and its string mapped back after parsing.
    QStringList arguments;
    // Runs in step with `arguments`: the same index is the same argument, once as bytes and once
    // decoded.
    QList<QByteArray> raw;
    for (int i = 0; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        raw.append(bytes);
        arguments.append(QString::fromUtf8(bytes));
    }
    // A failed parse brings no folders or patterns, so the loops below then have nothing to map.
    CommandLineOptions options = Parse(arguments);
    // Folders come in the order they stand on the command line, so each one
    // is looked for after the argument the one before it came from.
    int from = 1;
    for (QByteArray& folder : options.Folders) {
        for (int i = from; i < argc; ++i) {
            // Both sides went through the same decoding, so they match even where bytes were lost.
            // Two folders, "a" with byte FE and "a" with byte FF, both decode to "a" and a
            // replacement character; as `from` moves past the first, the second finds its own
            // argument and gets FF back.
            if (arguments[i].toUtf8() == folder) {
                folder = raw[i];
                from = i + 1;
                break;
            }
        }
    }
    // A pattern stands after --exclude, or joined to it by "=".
    from = 1;
    for (QByteArray& pattern : options.Exclusions) {
        for (int i = from; i < argc; ++i) {
            // The first "=" splits name from pattern, so "--exclude=a=b" gives "a=b". Without any
            // "=" this is -1, which the test for `joined > 0` rules out.
            const qsizetype joined = arguments[i].indexOf(QLatin1Char('='));
            const QString name = arguments[i].left(joined);
            if (joined > 0 && IsExclude(name) && arguments[i].mid(joined + 1).toUtf8() == pattern) {
                pattern = raw[i].mid(raw[i].indexOf('=') + 1);
            } else if (i > 1 && IsExclude(arguments[i - 1]) && arguments[i].toUtf8() == pattern) {
                // Argument 0 is the program, so the earliest separate pattern is argument 2, after
                // --exclude at 1; hence the test for `i > 1`.
                pattern = raw[i];
            } else {
                // Only a match may reach the lines below, which move `from` on and end the search
                // for this pattern.
                continue;
            }
            from = i + 1;
            break;
        }
    }
    return options;
}

// The first argument must be the program's name, since the parser skips it. Values are read first,
// then checked against each other, and the mode is chosen last, so "--help --top 0" is an error
// and not a request for help.
CommandLineOptions Parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Makes "-exclude" one long option instead of a run of one-letter ones. IsExclude counts on
    // this.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(parser);
    if (!parser.parse(arguments))
        return Failed(parser.errorText());

    CommandLineOptions options;
    options.UserSettings = parser.isSet(QStringLiteral("user-settings"));
    options.SettingsGiven = options.UserSettings || parser.isSet(QStringLiteral("settings"));
    if (options.UserSettings)
        options.SettingsFile = UserSettingsFile();
    else if (parser.isSet(QStringLiteral("settings")))
        options.SettingsFile = parser.value(QStringLiteral("settings"));
    else
        options.SettingsFile = QString::fromLatin1(SettingsFile::DefaultFileName);
    // The other Parse compares these bytes with its own arguments turned back into UTF-8, so the
    // encoding must be the same in both places.
    for (const QString& folder : parser.positionalArguments())
        options.Folders.append(folder.toUtf8());
    for (const QString& pattern : parser.values(QStringLiteral("exclude")))
        options.Exclusions.append(pattern.toUtf8());
    options.Json = parser.isSet(QStringLiteral("json"));
    // Set only when the option is given: Conflict takes a null name as a sign that it was not.
    if (parser.isSet(QStringLiteral("prometheus")))
        options.PrometheusFile = parser.value(QStringLiteral("prometheus"));
    options.PrometheusCompat = parser.isSet(QStringLiteral("prometheus-compat"));
    if (parser.isSet(QStringLiteral("export-history")))
        options.ExportHistoryFile = parser.value(QStringLiteral("export-history"));
    if (parser.isSet(QStringLiteral("top"))) {
        const QString value = parser.value(QStringLiteral("top"));
        options.Top = WholeNumber(value, 1, std::numeric_limits<int>::max());
        if (options.Top == 0)
            return Failed(
                QStringLiteral("Bad value for --top: '%1' (a whole number from 1 up).").arg(value));
    }
    if (parser.isSet(QStringLiteral("prometheus-depth"))) {
        const QString value = parser.value(QStringLiteral("prometheus-depth"));
        options.PrometheusDepth = WholeNumber(value, 1, 3);
        if (options.PrometheusDepth == 0)
            return Failed(
                QStringLiteral("Bad value for --prometheus-depth: '%1' (1, 2 or 3).").arg(value));
    }
    if (parser.isSet(QStringLiteral("history"))) {
        const QString value = parser.value(QStringLiteral("history"));
        // The case matters: "ON" is refused. Without --history the field is left as it was
        // created.
        if (value == QLatin1String("on"))
            options.History = true;
        else if (value == QLatin1String("off"))
            options.History = false;
        else
            return Failed(QStringLiteral("Bad value for --history: '%1' (on or off).").arg(value));
    }

    // Has to follow all the reading above, as it judges the filled options as well as the parser.
    if (const QString conflict = Conflict(parser, options); !conflict.isEmpty())
        return Failed(conflict);

    // Help wins over version, and both win over the working modes. Conflict has already refused
    // --count together with --export-history. With none of the four, the mode keeps its starting
    // value.
    if (parser.isSet(QStringLiteral("help")))
        options.mode = CommandLineOptions::Mode::Help;
    else if (parser.isSet(QStringLiteral("version")))
        options.mode = CommandLineOptions::Mode::Version;
    else if (parser.isSet(QStringLiteral("count")))
        options.mode = CommandLineOptions::Mode::Count;
    else if (parser.isSet(QStringLiteral("export-history")))
        options.mode = CommandLineOptions::Mode::ExportHistory;
    return options;
}

QString HelpText()
{
    QString text = QStringLiteral(
        "Usage: bytetally [options] [folder...]\n"
        "Watch how much disk space folders take: the window counts each watched folder\n"
        "at an interval; --count counts once with no window.\n\nOptions:\n");
    for (const OptionText& option : Options()) {
        QStringList forms;
        // For the names h and help this gives "-h, --help".
        for (const QString& name : option.names)
            forms.append(name.size() == 1 ? QStringLiteral("-") + name
                                          : QStringLiteral("--") + name);
        QString line = QStringLiteral("  ") + forms.join(QStringLiteral(", "));
        if (option.valueName)
            line += QLatin1Char(' ') + QString::fromLatin1(option.valueName);
        text += line + QLatin1Char('\n');
        text += Wrapped(QString::fromLatin1(option.description));
    }
    // This text does not pass through Wrapped, so its line breaks are set by hand.
    text += QStringLiteral(
        "\nArguments:\n"
        "  folder...\n"
        "      Folders to add to the list (each saved as a dropped folder is), or with\n"
        "      --count the folders to count instead of the list's watches. When a window\n"
        "      is open on the list already, they are handed to it and it comes to the\n"
        "      front.\n"
        "\nExit status of --count: 0 every watch counted in full; 1 a watch missing,\n"
        "unreadable or counted in part; 2 a bad command line; 3 the --prometheus file\n"
        "could not be written.\n");
    return text;
}

QString VersionText()
{
    return QStringLiteral("Bytetally 1.00");
}

QString UserSettingsFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored like an empty one; otherwise the settings would depend on the
    // folder the program was started in.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/bytetally/") +
           QString::fromLatin1(SettingsFile::DefaultFileName);
}

} // namespace CommandLine
