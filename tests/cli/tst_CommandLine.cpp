// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "cli/HeadlessWindow.h"
#include "settings/SettingsFile.h"
#include "support/ProgramRunner.h"
#include "support/SettingsHeader.h"
#include "watchlist/DefaultDescription.h"

#include <memory>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// The real program, started as a user starts it: in a fresh, empty current
// folder, with a home and a configuration folder of its own.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so no row sees
    // folders or settings files left by another.
    void init();
    // Called after each row, also after one that failed, so the temporary folders never outlive
    // the row that used them.
    void cleanup();

    // The rows cover the calls that must end without a window: help and version with status 0, and
    // refused command lines with status 2.
    void exitsAtOnce_data();
    void exitsAtOnce();
    // These rows cover the calls that open the window, and say which folders reach the list and
    // which are reported as skipped.
    void folderArguments_data();
    void folderArguments();
    // Unlike the other two tests, this one starts no program: it calls the parser directly and
    // looks at the options it returns.
    void exclusionsParsed_data();
    void exclusionsParsed();

private:
    // `text` with %T standing for the fixture tree, %R for the way to it from
    // the current folder, and %H for the home folder.
    QString Expand(QString text) const;
    // Expands each entry by itself and keeps the order, so an argument holding a blank, such as
    // "%T/with blank", stays one argument.
    QStringList Expand(const QStringList& texts) const;
    // Starts the program in the fresh current folder, with the home folder.
    void Start(ProgramRunner& program, const QStringList& arguments) const;
    // Every name under `folder`, hidden ones and those in subfolders too.
    static QStringList Contents(const QString& folder);

    // The current folder of the program. It starts empty, so whatever is found in it after a run
    // was put there by the program.
    std::unique_ptr<QTemporaryDir> cwd_;
    // Serves as HOME, and its "config" subfolder as XDG_CONFIG_HOME, which keeps the real settings
    // of whoever runs the tests out of play.
    std::unique_ptr<QTemporaryDir> home_;
    // The folders and the file that the arguments name, filled by init(). It is apart from the
    // current folder so that both can be checked separately.
    std::unique_ptr<QTemporaryDir> tree_;
};

namespace {

// Both limits are in milliseconds. They are upper bounds only: a run that gets there sooner goes
// on at once.
constexpr int ExitWait = 30000;
constexpr int WindowWait = 30000;

// Taken from the same function that is linked into this test, so a change to the help text needs
// no change in the tables.
QString Usage()
{
    return CommandLine::HelpText();
}

// `text` as bytes: UTF-8, where a backslash and three octal digits stand
// for one byte, so that a table can name paths that are not UTF-8.
QByteArray Bytes(const QString& text)
{
    // After C++ unescaping the pattern is \\([0-7]{3}): one literal backslash, then exactly three
    // octal digits, which are captured without the backslash.
    static const QRegularExpression octal(QStringLiteral("\\\\([0-7]{3})"));
    QByteArray bytes;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : octal.globalMatch(text)) {
        // The plain text between the previous escape and this one. For "caf\351" that is "caf",
        // from 0 up to the backslash at 3.
        bytes += text.mid(from, match.capturedStart() - from).toUtf8();
        // The digits are read in base 8: "351" is 3*64 + 5*8 + 1 = 233, the single byte 0xE9.
        // Going through toUtf8() would give two bytes instead.
        bytes += char(match.captured(1).toInt(nullptr, 8));
        from = match.capturedEnd();
    }
    // What follows the last escape, or the whole text when there is none, since `from` is then
    // still 0.
    return bytes + text.mid(from).toUtf8();
}

// The watches of a settings file, one "path | description | extra" each,
// every byte kept (as Latin-1, one character a byte).
QStringList Watches(const QString& fileName)
{
    // A file that cannot be opened gives one line with the reason instead of an empty list. A
    // caller that polls simply sees a mismatch and tries again, and a final comparison shows why
    // it failed.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no file: ") + file.errorString() + QLatin1Char(')')};
    // A new window object for each call, so the rows come from this reading of the file and not
    // from an earlier one.
    HeadlessWindow window;
    SettingsFile::ReadSettings(file, window);
    QStringList watches;
    // Rows are numbered from 1 here, so the last valid row is WatchCount() itself.
    for (int row = 1; row <= window.Watches().WatchCount(); ++row) {
        const Watch& watch = window.Watches().Row(row);
        // Latin-1 maps each byte to one character, so two different byte paths can never look
        // equal, as they could once UTF-8 decoding had replaced their invalid bytes.
        watches.append(QString::fromLatin1(watch.FolderPath + " | " + watch.Description + " | " +
                                           watch.Extra));
    }
    return watches;
}

// The program's own lines on standard error ("bytetally: ..."), leaving out
// whatever Qt's platform plug-in prints.
QStringList ProgramLines(const QByteArray& err)
{
    // The last piece after split() may be a line still being written. Callers that poll read again
    // with more output, so a half line only delays the match.
    QStringList lines;
    for (const QByteArray& line : err.split('\n'))
        if (line.startsWith("bytetally: "))
            lines.append(QString::fromUtf8(line));
    return lines;
}

} // namespace

void TestCommandLine::init()
{
    // Three separate folders, so that a file written in the wrong place shows up as belonging to
    // the current folder, the home or the tree.
    cwd_ = std::make_unique<QTemporaryDir>();
    home_ = std::make_unique<QTemporaryDir>();
    tree_ = std::make_unique<QTemporaryDir>();
    // QTemporaryDir reports a failed creation only through isValid(). Without this check the paths
    // below would be built on an empty name.
    QVERIFY(cwd_->isValid() && home_->isValid() && tree_->isValid());
    QDir tree(tree_->path());
    QVERIFY(tree.mkpath(QStringLiteral("alpha/inner")));
    QVERIFY(tree.mkpath(QStringLiteral("with blank")));
    QVERIFY(tree.mkpath(QStringLiteral("elsewhere")));
    // Made with the system call because the name holds the lone byte 0xE9, which is not valid
    // UTF-8 and would not survive being a QString. The tables name this folder as "caf\\351".
    QVERIFY(::mkdir((QFile::encodeName(tree_->path()) + "/caf\xe9").constData(), 0755) == 0);
    QFile file(tree.filePath(QStringLiteral("file.txt")));
    // An existing path that is not a folder, which must be reported differently from a path that
    // does not exist.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
}

void TestCommandLine::cleanup()
{
    // Destroying a QTemporaryDir removes the folder with everything in it, including what the
    // program wrote there.
    cwd_.reset();
    home_.reset();
    tree_.reset();
}

QString TestCommandLine::Expand(QString text) const
{
    // `text` is a copy, so replacing in place leaves the caller's table entry alone. Both folders
    // are made in the system's temporary folder, so %R becomes something like "../name", which is
    // valid only from cwd_. Octal escapes are not touched here.
    return text.replace(QStringLiteral("%R"), QDir(cwd_->path()).relativeFilePath(tree_->path()))
        .replace(QStringLiteral("%T"), tree_->path())
        .replace(QStringLiteral("%H"), home_->path());
}

QStringList TestCommandLine::Expand(const QStringList& texts) const
{
    QStringList expanded;
    for (const QString& text : texts)
        expanded.append(Expand(text));
    return expanded;
}

void TestCommandLine::Start(ProgramRunner& program, const QStringList& arguments) const
{
    // Starts from the inherited environment, so that library paths and the like still work, and
    // then overrides only what must differ. The offscreen platform lets the window open where
    // there is no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home_->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       home_->path() + QStringLiteral("/config"));
    program.setEnvironment(environment);
    // The default settings file is looked for here, and the relative paths made from %R are
    // resolved from here, so this must be the same folder that Expand() used.
    program.setWorkingDirectory(cwd_->path());
    // The arguments still carry their octal escapes, because a QString could not hold a raw byte
    // such as 0xE9 as part of a file name.
    program.StartWithEscapes(arguments);
}

QStringList TestCommandLine::Contents(const QString& folder)
{
    QStringList names;
    // Hidden and system entries are asked for explicitly since QDirIterator leaves them out
    // otherwise, and a stray dot file would go unnoticed. "." and ".." are left out, so an empty
    // folder gives an empty list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator returns entries in no particular order. Sorting makes two listings of the same
    // tree compare equal.
    names.sort();
    return names;
}

void TestCommandLine::exitsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Standard output for status 0; the message before the usage on
    // standard error for status 2.
    QTest::addColumn<QString>("text");

    const QString help = Usage();
    const QString version = QStringLiteral("Bytetally 1.00\n");
    // Help and version win over folders and over --count wherever they stand in the command line.
    // They do not win over a mistake: the row with --help and --bogus expects status 2.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help;
    QTest::newRow("--help with folders") << QStringList{"--help", "%T/alpha"} << 0 << help;
    QTest::newRow("--help with --count") << QStringList{"--count", "--help"} << 0 << help;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version;

    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << QStringLiteral("Unknown option 'bogus'.");
    QTest::newRow("unknown short option")
        << QStringList{"-x", "%T/alpha"} << 2 << QStringLiteral("Unknown option 'x'.");
    QTest::newRow("unknown option among folders")
        << QStringList{"%T/alpha", "--verbose", "%T/with blank"} << 2
        << QStringLiteral("Unknown option 'verbose'.");
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--bogus"} << 2 << QStringLiteral("Unknown option 'bogus'.");
    // The option is the last argument here, so there is nothing left to take as its value. An
    // empty value, as in the row "--settings with an empty name", is a different case with its own
    // message.
    QTest::newRow("--settings without its file")
        << QStringList{"--settings"} << 2 << QStringLiteral("Missing value after '--settings'.");
    QTest::newRow("--prometheus without its file")
        << QStringList{"--count", "--prometheus"} << 2
        << QStringLiteral("Missing value after '--prometheus'.");
    QTest::newRow("--export-history without its file")
        << QStringList{"--export-history"} << 2
        << QStringLiteral("Missing value after '--export-history'.");
    QTest::newRow("--history without its value")
        << QStringList{"--history"} << 2 << QStringLiteral("Missing value after '--history'.");
    QTest::newRow("--settings with an empty name")
        << QStringList{"--settings", ""} << 2 << QStringLiteral("--settings needs a file name.");
    QTest::newRow("--history maybe") << QStringList{"--history", "maybe"} << 2
                                     << QStringLiteral("Bad value for --history: 'maybe' (on or "
                                                       "off).");
    // The value is compared with its case: only lower-case "on" and "off" are accepted.
    QTest::newRow("--history=ON") << QStringList{"--history=ON"} << 2
                                  << QStringLiteral("Bad value for --history: 'ON' (on or off).");
    QTest::newRow("value given to a switch")
        << QStringList{"--count=yes"} << 2 << QStringLiteral("Unexpected value after '--count'.");
    QTest::newRow("--json without --count")
        << QStringList{"--json", "%T/alpha"} << 2 << QStringLiteral("--json needs --count.");
    QTest::newRow("--prometheus without --count") << QStringList{"--prometheus", "%T/out.prom"} << 2
                                                  << QStringLiteral("--prometheus needs --count.");
    QTest::newRow("--prometheus-compat without --prometheus")
        << QStringList{"--count", "--prometheus-compat", "%T/alpha"} << 2
        << QStringLiteral("--prometheus-compat needs --prometheus.");
    QTest::newRow("--top without --count")
        << QStringList{"--top", "3", "%T/alpha"} << 2 << QStringLiteral("--top needs --count.");
    // Builds the message around the refused value as it was typed, so "3x" must come back as '3x'
    // and an empty value as ''.
    const auto badTop = [](const char* value) {
        return QStringLiteral("Bad value for --top: '%1' (a whole number from 1 up).")
            .arg(QString::fromLatin1(value));
    };
    // "-2" has to be taken as the value of --top and refused as a number, not reported as an
    // unknown option. "3x" and "+3" make sure that neither trailing letters nor a sign are
    // accepted.
    for (const char* value : {"0", "-2", "ten", "3x", "+3", ""})
        QTest::addRow("--top %s", value)
            << QStringList{"--count", "--top", QString::fromLatin1(value), "%T/alpha"} << 2
            << badTop(value);
    QTest::newRow("--top without its number") << QStringList{"--count", "%T/alpha", "--top"} << 2
                                              << QStringLiteral("Missing value after '--top'.");
    QTest::newRow("--prometheus-depth without --prometheus")
        << QStringList{"--count", "--prometheus-depth", "2", "%T/alpha"} << 2
        << QStringLiteral("--prometheus-depth needs --prometheus.");
    // 0 and 4 lie just outside the allowed range of 1 to 3. --count and --prometheus are both
    // given, so that the bad value is the only thing left to complain about.
    for (const char* value : {"0", "4", "-1", "two"})
        QTest::addRow("--prometheus-depth %s", value)
            << QStringList{"--count",
                           "--prometheus",
                           "%T/out.prom",
                           "--prometheus-depth",
                           QString::fromLatin1(value),
                           "%T/alpha"}
            << 2
            << QStringLiteral("Bad value for --prometheus-depth: '%1' (1, 2 or 3).")
                   .arg(QString::fromLatin1(value));
    QTest::newRow("--settings with --user-settings")
        << QStringList{"--settings", "%T/elsewhere/list.ini", "--user-settings"} << 2
        << QStringLiteral("--settings and --user-settings name two settings files; give one.");
    // A list named by --settings and folders on the command line are two sources for one count.
    // The program refuses the pair instead of choosing one.
    QTest::newRow("--count with a list and folders")
        << QStringList{"--count", "--settings", "%T/elsewhere/list.ini", "%T/alpha"} << 2
        << QStringLiteral("--count counts either the folders given or the watches of the "
                          "settings file, not both.");
    QTest::newRow("--export-history with --count")
        << QStringList{"--export-history", "%T/out.csv", "--count"} << 2
        << QStringLiteral("--export-history and --count cannot run together.");
    QTest::newRow("--export-history with folders")
        << QStringList{"--export-history", "%T/out.csv", "%T/alpha"} << 2
        << QStringLiteral("--export-history takes no folders.");
    // The last value would win without a word.
    QTest::newRow("--settings twice")
        << QStringList{"--settings", "%T/a.ini", "--settings", "%T/b.ini"} << 2
        << QStringLiteral("--settings is given more than once.");
    // "--history on" and "--history=off" are two spellings of one option, so together they count
    // as giving it twice.
    QTest::newRow("--history on and off") << QStringList{"--history", "on", "--history=off"} << 2
                                          << QStringLiteral("--history is given more than once.");
    // As du and find refuse it: an unset variable in a script must not
    // stand for the current folder.
    const QString empty = QStringLiteral("An empty folder argument names no folder; give . for "
                                         "the current folder.");
    QTest::newRow("empty folder with --count") << QStringList{"--count", ""} << 2 << empty;
    QTest::newRow("empty folder for the window") << QStringList{""} << 2 << empty;
    QTest::newRow("empty folder among folders")
        << QStringList{"--count", "%T/alpha", "", "%T/with blank"} << 2 << empty;
    QTest::newRow("empty folder with --history on")
        << QStringList{"--history", "on", ""} << 2 << empty;
    QTest::newRow("--exclude without --count")
        << QStringList{"--exclude", "node_modules", "%T/alpha"} << 2
        << QStringLiteral("--exclude needs --count.");
    QTest::newRow("--exclude without its pattern")
        << QStringList{"--count", "%T/alpha", "--exclude"} << 2
        << QStringLiteral("Missing value after '--exclude'.");
    // The first pattern is good and only the second is empty: one valid pattern must not hide an
    // empty one.
    QTest::newRow("--exclude with an empty pattern")
        << QStringList{"--count", "--exclude", "*.iso", "--exclude", "", "%T/alpha"} << 2
        << QStringLiteral("--exclude needs a pattern.");
    const QString listKeepsItsOwn = QStringLiteral("--exclude applies to the folders given; the "
                                                   "watches of a settings file keep their own "
                                                   "patterns.");
    // No folder is given, so --count would take the watches of the settings file in the current
    // folder, to which --exclude does not apply.
    QTest::newRow("--exclude with the list of the current folder")
        << QStringList{"--count", "--exclude", "node_modules"} << 2 << listKeepsItsOwn;
    QTest::newRow("--exclude with --settings")
        << QStringList{"--count", "--settings", "%T/elsewhere/list.ini", "--exclude", "build/"} << 2
        << listKeepsItsOwn;
    // The message itself contains %T, which is why exitsAtOnce() expands the expected text as well
    // as the arguments.
    QTest::newRow("--settings naming a folder")
        << QStringList{"--settings", "%T/alpha"} << 2
        << QStringLiteral("--settings names a folder, %T/alpha; give a file.");
}

void TestCommandLine::exitsAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, text);

    // Only names are recorded, so this notices files that were added, removed or renamed in the
    // tree, not changed contents.
    const QStringList treeBefore = Contents(tree_->path());
    ProgramRunner program(QStringLiteral(BYTETALLY_PROGRAM));
    Start(program, Expand(arguments));
    // A window would stay up: the program must end by itself.
    const ProgramRunner::Result result = program.Finish(ExitWait);
    // Checked before the status and the output, which mean nothing when the program did not start
    // or did not end in time.
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const QString out = QString::fromUtf8(result.out);
    const QString err = QString::fromUtf8(result.err);
    QCOMPARE(result.status, exitCode);
    if (exitCode == 0) {
        QCOMPARE(out, text);
        QCOMPARE(err, QString());
    } else {
        QCOMPARE(out, QString());
        // The whole of standard error is compared: the prefix, the message, one blank line, then
        // the usage. Any further output, such as a warning, fails the row.
        QCOMPARE(err,
                 QStringLiteral("bytetally: ") + Expand(text) + QStringLiteral("\n\n") + Usage());
        // Usage() comes from the program's own code, so the comparison above would pass even if
        // the help text lost this line. Here it is spelled out independently.
        QVERIFY(err.contains(QStringLiteral("\nUsage: bytetally [options] [folder...]\n")));
    }
    // Nothing written anywhere.
    QCOMPARE(Contents(cwd_->path()), QStringList());
    QCOMPARE(Contents(home_->path()), QStringList());
    // The tree was not empty to begin with, so it is compared with the earlier listing. This also
    // shows that files named in refused arguments, such as %T/out.prom, were not created.
    QCOMPARE(Contents(tree_->path()), treeBefore);
}

void TestCommandLine::folderArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The settings file the program must use: "" for Bytetall.ini in the
    // current folder.
    QTest::addColumn<QString>("settings");
    // The folders it must add, in order, below the fixture tree.
    QTest::addColumn<QStringList>("added");
    // Its lines on standard error.
    QTest::addColumn<QStringList>("skipped");
    // No settings file before the start: the list is made by the arguments.
    QTest::addColumn<bool>("newList");

    const QString list = QStringLiteral("%T/elsewhere/list.ini");
    // Follows from Start(), which sets XDG_CONFIG_HOME to the "config" folder below the home
    // folder.
    const QString user = QStringLiteral("%H/config/bytetally/Bytetall.ini");
    QTest::newRow("two folders") << QStringList{"%T/alpha", "%T/with blank"} << QString()
                                 << QStringList{"alpha", "with blank"} << QStringList{} << false;
    // The inner folder comes first and its parent second. Both must be kept, in the order given,
    // although one contains the other.
    QTest::newRow("a folder inside another")
        << QStringList{"%T/alpha/inner", "%T/alpha"} << QString()
        << QStringList{"alpha/inner", "alpha"} << QStringList{} << false;
    // The paths must be stored absolute and tidied: "%R//alpha/inner/../inner" becomes the tree's
    // alpha/inner, and the trailing slash of "with blank/" is dropped.
    QTest::newRow("paths from the current folder")
        << QStringList{"%R/alpha", "%R/./with blank/", "%R//alpha/inner/../inner"} << QString()
        << QStringList{"alpha", "with blank", "alpha/inner"} << QStringList{} << false;
    // Bad arguments do not stop the good ones after them. The skipped lines come in the order of
    // the arguments, with separate wording for a file and for a missing path.
    QTest::newRow("a file and a missing path among folders")
        << QStringList{"%T/file.txt", "%T/alpha", "%T/nothing", "%T/with blank"} << QString()
        << QStringList{"alpha", "with blank"}
        << QStringList{"bytetally: skipped, not a folder: %T/file.txt",
                       "bytetally: skipped, no such folder: %T/nothing"}
        << false;
    QTest::newRow("only a file") << QStringList{"%T/file.txt"} << QString() << QStringList{}
                                 << QStringList{"bytetally: skipped, not a folder: %T/file.txt"}
                                 << false;
    QTest::newRow("only a missing path")
        << QStringList{"%T/nothing/deeper"} << QString() << QStringList{}
        << QStringList{"bytetally: skipped, no such folder: %T/nothing/deeper"} << false;
    QTest::newRow("--settings elsewhere")
        << QStringList{"--settings", list, "%T/alpha", "%T/nothing"} << list << QStringList{"alpha"}
        << QStringList{"bytetally: skipped, no such folder: %T/nothing"} << false;
    QTest::newRow("--settings=FILE elsewhere")
        << QStringList{"%T/with blank", "--settings=" + list} << list << QStringList{"with blank"}
        << QStringList{} << false;
    // The first name exists, made by init(), and must reach the list with its byte 0xE9 unchanged.
    // The second does not exist and must appear in the message.
    QTest::newRow("names that are not UTF-8")
        << QStringList{"%T/caf\\351", "%T/nothing\\377"} << QString() << QStringList{"caf\\351"}
        << QStringList{"bytetally: skipped, no such folder: %T/nothing\\377"} << false;
    QTest::newRow("--user-settings") << QStringList{"--user-settings", "%T/alpha"} << user
                                     << QStringList{"alpha"} << QStringList{} << false;
    // Without a file the window watches "/"; a list begun with folders holds
    // those folders alone, and the user's folder is made for it.
    QTest::newRow("a new list") << QStringList{"%T/alpha", "%T/with blank"} << QString()
                                << QStringList{"alpha", "with blank"} << QStringList{} << true;
    QTest::newRow("a new list of the user's own")
        << QStringList{"--user-settings", "%T/alpha"} << user << QStringList{"alpha"}
        << QStringList{} << true;
}

// The window stays open, so the test cannot wait for an exit. It polls the settings file and
// standard error until both show what the row expects, then stops the program and checks again.
void TestCommandLine::folderArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, settings);
    QFETCH(QStringList, added);
    QFETCH(QStringList, skipped);
    QFETCH(bool, newList);

    const QString settingsFile =
        settings.isEmpty() ? cwd_->filePath(QStringLiteral("Bytetall.ini")) : Expand(settings);
    // An existing list starts empty: a missing file would mean a watch of
    // "/", which no test counts.
    if (!newList) {
        // The folder for the --user-settings file does not exist in a fresh home, and opening a
        // file for writing does not create its parent folders.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile).absolutePath()));
        QFile file(settingsFile);
        QVERIFY(file.open(QIODevice::WriteOnly) &&
                file.write(EmptyListFile) == EmptyListFile.size());
    }
    QStringList expected;
    for (const QString& name : added) {
        // Built as bytes throughout, because the name may not be valid UTF-8: "caf\\351" becomes
        // the tree's path, a slash, "caf" and the byte 0xE9.
        const QByteArray path = QFile::encodeName(tree_->path()) + '/' + Bytes(name);
        expected.append(
            QString::fromLatin1(path + " | " + DefaultDescription(path, false) + " | "));
    }
    // Decoded from UTF-8 just as ProgramLines() does it, so a byte such as 0xFF turns into the
    // same replacement character on both sides.
    QStringList skippedLines;
    for (const QString& line : Expand(skipped))
        skippedLines.append(QString::fromUtf8(Bytes(line)));
    // Watches first and messages after them, the same order in which `seen` joins its two parts.
    // An equal list therefore means both are complete.
    expected += skippedLines;

    ProgramRunner program(QStringLiteral(BYTETALLY_PROGRAM));
    Start(program, Expand(arguments));
    QProcess& process = program.Process();
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    QByteArray err;
    // Each read empties the process's buffer, so the output is added to `err` and kept. The
    // settings file is read from the start every time.
    const auto seen = [&] {
        err += process.readAllStandardError();
        return Watches(settingsFile) + ProgramLines(err);
    };
    // One wait, then the comparison that shows what differs (a QTRY_ macro
    // would wait three times as long again before failing).
    if (!QTest::qWaitFor([&] { return seen() == expected; }, WindowWait))
        QCOMPARE(seen(), expected);
    // It stays up as a window: the folders were added, not counted and done.
    QCOMPARE(process.state(), QProcess::Running);

    // The program is killed, not asked to close, so it cannot save on the way out: the file must
    // already hold the folders by now.
    process.kill();
    QVERIFY(process.waitForFinished());
    // Picks up what was written after the last poll, so that a message too many, arriving late,
    // still fails the row.
    err += process.readAllStandardError();
    QCOMPARE(ProgramLines(err), skippedLines);
    // The first added.size() entries of `expected` are the watches; the rest are the skipped
    // lines.
    QCOMPARE(Watches(settingsFile), expected.mid(0, added.size()));
    // Only the settings file the program was told to use.
    QCOMPARE(Contents(cwd_->path()),
             settings.isEmpty() ? QStringList{"Bytetall.ini"} : QStringList{});
    // The user's own folder, made for a new list, is the user's alone.
    if (newList && !settings.isEmpty())
        QCOMPARE(QFileInfo(QFileInfo(settingsFile).absolutePath()).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                     QFile::WriteUser | QFile::ExeUser);
}

void TestCommandLine::exclusionsParsed_data()
{
    // Arguments after the program's name; a backslash and three octal
    // digits stand for one byte.
    QTest::addColumn<QStringList>("arguments");
    // The expected folders use the same octal escapes as the arguments, and the test turns both
    // into bytes before comparing.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("patterns");
    QTest::newRow("none") << QStringList{"--count", "a"} << QStringList{"a"} << QStringList{};
    QTest::newRow("two, in their order")
        << QStringList{"--count", "--exclude", "node_modules", "--exclude", "*.iso", "a"}
        << QStringList{"a"} << QStringList{"node_modules", "*.iso"};
    QTest::newRow("joined by =") << QStringList{"--count", "--exclude=build/", "a", "b"}
                                 << QStringList{"a", "b"} << QStringList{"build/"};
    // A long option with a single dash is read as the whole word "exclude", not as a run of
    // one-letter options.
    QTest::newRow("one dash") << QStringList{"-exclude", "/top", "--count", "a"} << QStringList{"a"}
                              << QStringList{"/top"};
    QTest::newRow("between folders") << QStringList{"--count", "a", "--exclude", "x y", "b"}
                                     << QStringList{"a", "b"} << QStringList{"x y"};
    // The first "a" is the value of --exclude and only the second is a folder, although the two
    // look alike.
    QTest::newRow("the name of a folder")
        << QStringList{"--count", "--exclude", "a", "a"} << QStringList{"a"} << QStringList{"a"};
    // Repeating --exclude is allowed, unlike --settings or --history, and equal patterns are both
    // kept.
    QTest::newRow("given twice") << QStringList{"--count", "--exclude", "x", "--exclude=x", "a"}
                                 << QStringList{"a"} << QStringList{"x", "x"};
    // Names are bytes: a pattern that is not UTF-8 keeps them.
    QTest::newRow("not UTF-8") << QStringList{"--count", "--exclude", "caf\\351",
                                              "--exclude=\\377*", "caf\\351"}
                               << QStringList{"caf\\351"} << QStringList{"caf\\351", "\\377*"};
}

void TestCommandLine::exclusionsParsed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, patterns);
    // Owns the bytes that the pointers in `argv` refer to, so it has to stay alive and unchanged
    // while they are in use. The first entry stands for the program's name, which comes before the
    // real arguments.
    QList<QByteArray> bytes{"bytetally"};
    for (const QString& argument : arguments)
        bytes.append(Bytes(argument));
    QList<const char*> argv;
    for (const QByteArray& argument : bytes)
        argv.append(argument.constData());
    const CommandLineOptions options = CommandLine::Parse(int(argv.size()), argv.constData());
    // Checked first, so that a refused command line shows its message instead of a puzzling
    // difference in the folders.
    QCOMPARE(options.ErrorText, QString());
    QCOMPARE(options.mode, CommandLineOptions::Mode::Count);
    QByteArrayList expectedFolders;
    for (const QString& folder : folders)
        expectedFolders.append(Bytes(folder));
    QByteArrayList expectedPatterns;
    for (const QString& pattern : patterns)
        expectedPatterns.append(Bytes(pattern));
    // Compared as byte arrays and in order, so neither a change of encoding nor a reordering can
    // pass.
    QCOMPARE(options.Folders, expectedFolders);
    QCOMPARE(options.Exclusions, expectedPatterns);
}

// Runs with a QCoreApplication, which is enough: the windows belong to the started program, and
// waiting for a process needs only an event loop.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
