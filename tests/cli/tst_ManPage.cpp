// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"
#include "settings/SettingsFile.h"
#include "settings/WatchOptionsFile.h"
#include "support/ProgramRunner.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The manual page against the program's own --help, and as man renders it.
class TestManPage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other tests and skips them when it fails, so they can rely on
    // help_ and page_ being filled.
    void initTestCase();
    void optionsMatchHelp();
    void synopsisNamesEveryOption();
    void filesNamed_data();
    void filesNamed();
    void rendersWithoutWarnings();

private:
    QString help_;
    // The roff source split at line feeds, macros and escapes still in place. A line feed at the
    // end of the file leaves an empty last element.
    QByteArrayList page_;
};

namespace {

// The arguments of a roff macro line: blank-separated words, where a
// double-quoted run is one argument.
QStringList MacroArguments(const QString& text)
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote alone counts as the start of an argument, so "" yields an empty argument
            // instead of vanishing.
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            // Several blanks in a row add nothing, since any is false again after the first.
            if (any)
                arguments.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last word has no blank after it to close it.
    if (any)
        arguments.append(current);
    return arguments;
}

// The text of one roff line with its font changes and escapes gone: what
// the reader sees, on one line.
QString PlainText(const QByteArray& line)
{
    QString text = QString::fromUtf8(line);
    if (text.startsWith(QLatin1Char('.'))) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        // A length of -1 takes the rest of the line, so ".TP" gives "TP"; in ".B x" the blank is
        // at 2 and one character is taken.
        const QString macro = text.mid(1, blank < 0 ? -1 : blank - 1);
        const QStringList arguments = MacroArguments(blank < 0 ? QString() : text.mid(blank + 1));
        // .B and .I set their words in one font; .BR, .IR, .RB and the like
        // alternate two fonts and join their arguments with nothing between.
        text = arguments.join(macro.size() == 2 ? QString() : QStringLiteral(" "));
    }
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // This comes after the "\-" step: the other way round, "\e-" would first become "\-" and then
    // lose its backslash.
    text.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    text.remove(QStringLiteral("\\&"));
    text.remove(QStringLiteral("\\%"));
    return text;
}

// The option lines of --help: "  -h, --help", "  --settings FILE", ...
QStringList HelpOptions(const QString& help)
{
    QStringList options;
    bool inOptions = false;
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        // The heading is tested first because it is itself unindented, and an unindented line,
        // even an empty one, ends the list.
        if (line == QLatin1String("Options:"))
            inOptions = true;
        else if (!line.startsWith(QLatin1Char(' ')))
            inOptions = false;
        else if (inOptions && line.startsWith(QLatin1String("  -")))
            options.append(line.trimmed());
    }
    // Sorted here and in optionsMatchHelp(), so the page may list its options in another order
    // than --help.
    options.sort();
    return options;
}

} // namespace

void TestManPage::initTestCase()
{
    ProgramRunner program(QStringLiteral(BYTETALLY_PROGRAM));
    const ProgramRunner::Result result = program.Run({QStringLiteral("--help")}, 30000);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    help_ = QString::fromUtf8(result.out);
    QVERIFY(help_.startsWith(QLatin1String("Usage: bytetally")));

    QFile page(QStringLiteral(BYTETALLY_MAN_PAGE));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.errorString()));
    page_ = page.readAll().split('\n');
}

// The lines of section `name`, up to the next section heading.
static QByteArrayList Section(const QByteArrayList& page, const QByteArray& name)
{
    QByteArrayList lines;
    bool inSection = false;
    for (const QByteArray& line : page) {
        // The name must be the whole rest of the heading line. A .SS subheading does not match and
        // stays among the section's lines.
        if (line.startsWith(".SH "))
            inSection = line.mid(4) == name;
        else if (inSection)
            lines.append(line);
    }
    return lines;
}

void TestManPage::optionsMatchHelp()
{
    // Each option of the page is the tag of a .TP paragraph.
    const QByteArrayList lines = Section(page_, "OPTIONS");
    QVERIFY(!lines.isEmpty());
    // A tag has to read exactly like the trimmed help line: .BR \-h ", " \-\-help becomes "-h,
    // --help", while an unquoted comma would lose the blank after it.
    QStringList tags;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP")
            tags.append(PlainText(lines[i + 1]));
    tags.sort();
    const QStringList options = HelpOptions(help_);
    // Without this, a change in the layout of --help that leaves nothing to parse could let two
    // empty lists compare equal.
    QVERIFY(options.size() > 2);
    QCOMPARE(tags, options);
}

void TestManPage::synopsisNamesEveryOption()
{
    QString synopsis;
    // The blank keeps the last word of one line from running into the first of the next.
    for (const QByteArray& line : Section(page_, "SYNOPSIS"))
        synopsis += PlainText(line) + QLatin1Char(' ');
    const QRegularExpression longName(QStringLiteral("--[a-z-]+"));
    for (const QString& option : HelpOptions(help_)) {
        const QString name = longName.match(option).captured();
        // The end of the pattern refuses a longer option as a match: "--set" is not found in
        // "--settings", nor "--no" in "--no-color".
        QVERIFY2(QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("\\b(?!-)"))
                     .match(synopsis)
                     .hasMatch(),
                 qPrintable(name));
    }
}

void TestManPage::filesNamed_data()
{
    QTest::addColumn<QString>("name");
    // The names come from the program's own constants, so renaming a file there fails this test
    // until the page follows.
    QTest::newRow("settings") << QString::fromLatin1(SettingsFile::DefaultFileName);
    QTest::newRow("history") << QString::fromLatin1(HistoryStore::FileName);
    QTest::newRow("watch options") << QString::fromLatin1(WatchOptionsFile::FileName);
}

void TestManPage::filesNamed()
{
    QFETCH(QString, name);
    QString files;
    for (const QByteArray& line : Section(page_, "FILES"))
        files += PlainText(line) + QLatin1Char('\n');
    QVERIFY2(files.contains(name), qPrintable(files));
}

void TestManPage::rendersWithoutWarnings()
{
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale keep the layout, and the language of any message, independent of
    // the machine running the test.
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("MANPAGER"));
    environment.remove(QStringLiteral("PAGER"));
    man.setProcessEnvironment(environment);
    // With -l the argument is a file to format, not the name of an installed page.
    man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"),
                                      QStringLiteral(BYTETALLY_MAN_PAGE)});
    // This also returns false when man could not be started, and errorString() then tells why.
    QVERIFY2(man.waitForFinished(60000), qPrintable(man.errorString()));
    const QString err = QString::fromUtf8(man.readAllStandardError());
    const QString out = QString::fromUtf8(man.readAllStandardOutput());
    // Checked ahead of the exit code, so that a failure shows the text of the warning.
    QCOMPARE(err, QString());
    QCOMPARE(man.exitCode(), 0);
    QVERIFY(out.contains(QLatin1String("OPTIONS")));
    // No line runs past the width asked for.
    for (const QString& line : out.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestManPage)
#include "tst_ManPage.moc"
