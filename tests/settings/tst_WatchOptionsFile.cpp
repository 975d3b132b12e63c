// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileError.h"
#include "settings/WatchOptionsFile.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

const QString Name = QString::fromLatin1(WatchOptionsFile::FileName);

// The header's lines, the folder's and one a pattern: nothing of a path or
// a pattern may break a line.
int LinesOf(const QByteArray& text)
{
    return int(text.count('\n'));
}

} // namespace

// Tests the file that holds the options of watches, a [folder] line with an exclude= line for each
// pattern below it. Load() reports a bad file through CanSave() and Problem() and doesn't throw,
// while Save() throws FileError and must then leave both the file and the options in memory as
// they were. Most tests write with one WatchOptionsFile and read with a fresh one, so that the
// answer comes from the disk.
class TestWatchOptionsFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readableText();
    void keptFolders();
    void noFileForNoOptions();
    void emptiedOptionsLeaveTheFolderOut();
    void handEditsSinceTheReadingAreKept();
    void malformed_data();
    void malformed();
    void unreadableFileIsNeverSavedOver();
    void failedSaveNamesTheFileAndKeepsTheOptions();
    void saveThroughALink();
    void besideTheSettingsFile();
};

// The rows aim at bytes that mean something in the format: line ends, =, brackets, #, backslashes
// and blanks at the ends. Patterns such as \x41 look like escapes themselves and must come back as
// those four characters.
void TestWatchOptionsFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("patterns");
    QTest::newRow("plain") << QByteArray("/home/ann/Projects") << QByteArrayList{"node_modules"};
    QTest::newRow("newline") << QByteArray("/tmp/a\nb") << QByteArrayList{"x\ny", "\n"};
    QTest::newRow("carriage return") << QByteArray("/tmp/a\rb\r") << QByteArrayList{"\r"};
    QTest::newRow("equals") << QByteArray("/tmp/a=b") << QByteArrayList{"=", "exclude=x", "a=b="};
    QTest::newRow("brackets") << QByteArray("/tmp/[x]]") << QByteArrayList{"[abc]", "]", "["};
    QTest::newRow("bracket path ends") << QByteArray("]") << QByteArrayList{"[", "[a]"};
    QTest::newRow("not utf-8") << QByteArray("/tmp/\xff\xfe\x80")
                               << QByteArrayList{"\xc3", "\xe2\x82"};
    QTest::newRow("utf-8") << QByteArray("/home/J\xc3\xb8rn/\xe2\x82\xac")
                           << QByteArrayList{"caf\xc3\xa9", "\xf0\x9f\x98\x80*"};
    QTest::newRow("backslashes") << QByteArray("/tmp/a\\b\\")
                                 << QByteArrayList{"\\*", "\\\\", "\\x41"};
    QTest::newRow("blanks at the ends")
        << QByteArray(" /tmp/a ") << QByteArrayList{" lead", "trail ", " ", "  in  side  "};
    QTest::newRow("tabs and controls")
        << QByteArray("/tmp/\t\x01\x1b[31m\x7f") << QByteArrayList{"\t", QByteArray("\0", 1)};
    QTest::newRow("comment marks")
        << QByteArray("#/tmp/#") << QByteArrayList{"#", "# not a comment"};
    // Empty patterns count: the list must come back with all three entries in their order.
    QTest::newRow("empty path and pattern") << QByteArray() << QByteArrayList{"", "a", ""};
    QByteArray every;
    // Takes in all 256 byte values, among them NUL, CR and LF; the second pattern holds them
    // twice, which also puts byte 255 right before byte 0.
    for (int byte = 0; byte < 256; ++byte)
        every += char(byte);
    QTest::newRow("every byte") << QByteArray("/tmp/" + every)
                                << QByteArrayList{every, every + every};
}

// The folder /other is saved first, so a path or pattern that broke out of its line would damage a
// neighbour or add a folder, and the count of two would be off.
void TestWatchOptionsFile::roundTrip()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, patterns);
    TempCwd cwd;
    WatchOptionsFile file;
    file.Load();
    file.Save("/other", WatchOptions({"other"}));
    file.Save(path, WatchOptions(patterns));

    WatchOptionsFile read;
    read.Load();
    QVERIFY2(read.CanSave(), qPrintable(read.Problem()));
    QCOMPARE(read.Of(path).Patterns(), patterns);
    QCOMPARE(read.Of("/other").Patterns(), QByteArrayList{"other"});
    QCOMPARE(read.All().size(), size_t(2));
    const QByteArray text = cwd.read(Name);
    const int header = LinesOf(WatchOptionsFile::Text({}));
    // Two folder lines, one pattern for /other and one line for each pattern of the row: the row
    // "newline" has two patterns, so five lines follow the header despite the line feeds in its
    // data.
    QCOMPARE(LinesOf(text), header + 2 + 1 + int(patterns.size()));
    // Written again, the text is the same: nothing drifts from save to save.
    QCOMPARE(WatchOptionsFile::Text(read.All()), text);
}

// Shows what is escaped and what stays legible. Valid UTF-8, = and the brackets inside the path
// are written as they are. In the last pattern the leading blank becomes \x20, the backslash is
// doubled and the byte that isn't UTF-8 becomes \xFF.
void TestWatchOptionsFile::readableText()
{
    TempCwd cwd;
    WatchOptionsFile file;
    file.Save("/home/J\xc3\xb8rn/a=b [x]", WatchOptions({"node_modules", "*.iso", " x\\\xff"}));
    const QByteArray text = cwd.read(Name);
    QVERIFY(text.startsWith('#'));
    QVERIFY(text.contains("no longer watched are kept"));
    QVERIFY(text.endsWith("[/home/J\xc3\xb8rn/a=b [x]]\n"
                          "exclude=node_modules\n"
                          "exclude=*.iso\n"
                          "exclude=\\x20x\\\\\\xFF\n"));
}

void TestWatchOptionsFile::keptFolders()
{
    // Nothing but the user's own change takes a folder's options away: a
    // save for one folder keeps every other folder's, watched or not.
    TempCwd cwd;
    WatchOptionsFile file;
    file.Save("/gone", WatchOptions({"a"}));
    file.Save("/here", WatchOptions({"b"}));
    // A second save for the same folder replaces its patterns: b must be gone, not joined by c.
    file.Save("/here", WatchOptions({"c"}));
    WatchOptionsFile read;
    read.Load();
    QCOMPARE(read.Of("/gone").Patterns(), QByteArrayList{"a"});
    QCOMPARE(read.Of("/here").Patterns(), QByteArrayList{"c"});
    QVERIFY(read.Of("/never").Empty());
}

void TestWatchOptionsFile::noFileForNoOptions()
{
    TempCwd cwd;
    WatchOptionsFile file;
    file.Load();
    // Empty options for a folder that isn't listed change nothing, so no file is made for them.
    file.Save("/home/ann", WatchOptions());
    QVERIFY(!cwd.exists(Name));
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestWatchOptionsFile::emptiedOptionsLeaveTheFolderOut()
{
    TempCwd cwd;
    WatchOptionsFile file;
    file.Save("/a", WatchOptions({"x"}));
    // Saving empty options takes the folder's entry out altogether, instead of leaving a [/a] line
    // with nothing below it.
    file.Save("/a", WatchOptions());
    // The file stays, with its comment: once made, it is the user's.
    QVERIFY(cwd.exists(Name));
    QCOMPARE(cwd.read(Name), WatchOptionsFile::Text({}));
    QVERIFY(file.All().empty());
}

// The file may be edited by hand while a dialog is open on what was read
// before: a save keeps those edits, and a file they broke is not saved over.
void TestWatchOptionsFile::handEditsSinceTheReadingAreKept()
{
    TempCwd cwd;
    WatchOptionsFile file;
    file.Save("/a", WatchOptions({"x"}));
    cwd.write(Name, cwd.read(Name) + "[/by hand]\nexclude=foo\n");
    // The object last saw the file without the added lines. Save() must therefore read it again
    // before changing /a, or it would write its old list over them; the object then knows the new
    // folder as well.
    file.Save("/a", WatchOptions({"y"}));
    QCOMPARE(file.Of("/by hand").Patterns(), QByteArrayList{"foo"});
    QCOMPARE(file.Of("/a").Patterns(), QByteArrayList{"y"});
    WatchOptionsFile again;
    again.Load();
    QCOMPARE(again.All(), file.All());

    const QByteArray broken = cwd.read(Name) + "garbage\n";
    cwd.write(Name, broken);
    // The file is now bad, which this object learns during the save: it throws, leaves the bytes
    // alone and from then on answers false to CanSave().
    QVERIFY_THROWS_EXCEPTION(FileError, file.Save("/a", WatchOptions({"z"})));
    QCOMPARE(cwd.read(Name), broken);
    QVERIFY(!file.CanSave());
}

void TestWatchOptionsFile::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("fault");
    QTest::newRow("stray line") << QByteArray("# c\n[/a]\nexclude=x\nnode_modules\n") << 4
                                << "no [folder], no option and no # comment";
    QTest::newRow("unknown option")
        << QByteArray("[/a]\n\nlimit=5\n") << 3 << "\"limit\" is no option of a watch";
    QTest::newRow("option first") << QByteArray("\nexclude=x\n[/a]\n") << 2
                                  << "an option before the first [folder]";
    QTest::newRow("unclosed folder") << QByteArray("[/a\nexclude=x\n") << 1 << "must end in ]";
    QTest::newRow("bad escape") << QByteArray("[/a]\nexclude=a\\qb\n") << 2 << "\\q is no escape";
    QTest::newRow("short hex") << QByteArray("[/a\\x4]\n") << 1 << "two hexadecimal digits";
    QTest::newRow("lone backslash") << QByteArray("[/a]\nexclude=a\\\n") << 2 << "lone \\";
    QTest::newRow("folder twice") << QByteArray("[/a]\nexclude=x\n[/b]\n[/a]\n") << 4
                                  << "listed a second time (first on line 1)";
    // A blank before the name is part of the name, so " exclude" is an unknown option and not
    // exclude.
    QTest::newRow("blank before option")
        << QByteArray("[/a]\n exclude=x\n") << 2 << "\" exclude\" is no option";
}

// One bad line spoils the whole file: All() is empty even where good entries precede the fault.
// Saving is refused, as it would wipe out what the user wrote, and the refused options don't show
// up in Of().
void TestWatchOptionsFile::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, fault);
    TempCwd cwd;
    cwd.write(Name, text);
    WatchOptionsFile file;
    file.Load();
    QVERIFY(!file.CanSave());
    QVERIFY(file.All().empty());
    const QString expected = QStringLiteral("%1, line %2: ").arg(cwd.path() + '/' + Name).arg(line);
    QVERIFY2(file.Problem().startsWith(expected), qPrintable(file.Problem()));
    QVERIFY2(file.Problem().contains(fault), qPrintable(file.Problem()));
    QVERIFY_THROWS_EXCEPTION(FileError, file.Save("/b", WatchOptions({"y"})));
    QCOMPARE(cwd.read(Name), text);
    QVERIFY(file.Of("/b").Empty());
}

void TestWatchOptionsFile::unreadableFileIsNeverSavedOver()
{
    TempCwd cwd;
    // A folder where the file should be reads as no file at all.
    QVERIFY(QDir(cwd.path()).mkdir(Name));
    WatchOptionsFile file;
    file.Load();
    // A folder in the way must not pass for a missing file, which could be made by the next save.
    QVERIFY2(!file.CanSave(), "a folder in the file's place");
    QVERIFY(file.Problem().contains(Name));
    QVERIFY_THROWS_EXCEPTION(FileError, file.Save("/b", WatchOptions({"y"})));
    QVERIFY(QFileInfo(cwd.path() + '/' + Name).isDir());
}

void TestWatchOptionsFile::failedSaveNamesTheFileAndKeepsTheOptions()
{
    TempCwd cwd;
    const QString path = cwd.path() + QStringLiteral("/missing/") + Name;
    WatchOptionsFile file(path);
    file.Load();
    try {
        file.Save("/a", WatchOptions({"x"}));
        QFAIL("a save into a missing folder went through");
    } catch (const FileError& error) {
        // The message must hold the full path, so that the user can see which file could not be
        // written.
        QVERIFY2(QString::fromUtf8(error.what()).contains(path), error.what());
    }
    // What the file holds is what the program holds: nothing new.
    QVERIFY(file.Of("/a").Empty());
}

void TestWatchOptionsFile::saveThroughALink()
{
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("real")));
    // The link leads to a file that doesn't exist yet. Loading takes it as no options, and the
    // save must make the file it leads to and leave the link in place.
    QVERIFY(QFile::link(QStringLiteral("real/options.ini"), cwd.path() + '/' + Name));
    WatchOptionsFile file(cwd.path() + '/' + Name);
    file.Load();
    QVERIFY2(file.CanSave(), qPrintable(file.Problem()));
    file.Save("/a", WatchOptions({"x"}));
    QVERIFY(QFileInfo(cwd.path() + '/' + Name).isSymLink());
    QVERIFY(cwd.read(QStringLiteral("real/options.ini")).endsWith("[/a]\nexclude=x\n"));
}

// The options file goes into the folder of the settings file, whatever that file is called. A bare
// name is taken relative to the current folder, and the result is absolute, so it still holds if
// the current folder changes later.
void TestWatchOptionsFile::besideTheSettingsFile()
{
    QCOMPARE(WatchOptionsFile::PathBeside(QStringLiteral("/home/ann/.config/bytetally/list.ini")),
             QStringLiteral("/home/ann/.config/bytetally/Bytetall-watches.ini"));
    TempCwd cwd;
    QCOMPARE(WatchOptionsFile::PathBeside(QStringLiteral("Bytetall.ini")),
             cwd.path() + QStringLiteral("/Bytetall-watches.ini"));
}

BYTETALLY_TEST_MAIN(TestWatchOptionsFile)
#include "tst_WatchOptionsFile.moc"
