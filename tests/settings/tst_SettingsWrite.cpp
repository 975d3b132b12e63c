// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "settings/SettingsFile.h"
#include "support/FakeWindow.h"
#include "support/FileSizeLimit.h"
#include "support/SettingsHeader.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// Checks what a save leaves on disk and what a load makes of it, with a FakeWindow as the source
// and target of the values and a TempCwd as the current folder. A typical test fills the window
// and State, saves through window.settingsFile, then compares raw bytes, reloads into a second
// window, or looks at modes, links and leftover files. Where the copy ending in .bak is tested,
// one window both loads and saves, and the file found by the load decides whether a copy is due.
// State is global, so what one window saved would still be there for the next unless it is reset.
// Failed loads and saves arrive as FileError.
class TestSettingsWrite : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without it the interval of
    // 65535 set in savedFileFormat() would still stand in emptyListSavesTenLines(), which expects
    // the default of 60.
    void init() { State = ProgramState{}; }

    void savedFileFormat();
    void emptyListSavesTenLines();
    void roundTrip_data();
    void roundTrip();
    void escapedBytes_data();
    void escapedBytes();
    void oldFilesReadAsBefore_data();
    void oldFilesReadAsBefore();
    void failedSaveKeepsOldFile();
    void folderThatTakesNoNewFile_data();
    void folderThatTakesNoNewFile();
    void unreadableFileIsKeptBeforeFirstSave();
    void fileReadOtherThanWrittenIsKeptBeforeFirstSave_data();
    void fileReadOtherThanWrittenIsKeptBeforeFirstSave();
    void saveKeepsOwnerGroupAndMode_data();
    void saveKeepsOwnerGroupAndMode();
    void folderInPlaceOfFileFailsBothWays();
    void userSettingsFolderMadeOnSave_data();
    void userSettingsFolderMadeOnSave();
    void missingFolderFailsTheSave();
    void saveThroughALinkKeepsTheLink_data();
    void saveThroughALinkKeepsTheLink();
};

// Pins the layout byte by byte: top, left, client width, client height, first column and interval,
// then four lines that are 0 here, then one line a watch. The values all differ, so two header
// lines written in the wrong order would show.
void TestSettingsWrite::savedFileFormat()
{
    TempCwd cwd;
    FakeWindow window;
    window.top = -3;
    window.left = 12;
    window.clientWidth = 600;
    window.clientHeight = 300;
    window.columns[0] = 448;
    // The largest interval that fits 16 bits; 65536 is treated as foreign in the rows of
    // fileReadOtherThanWrittenIsKeptBeforeFirstSave_data().
    State.CountInterval = 65535;
    window.watches.AddWatchRow("/data", "Data", "");
    // Blanks at the ends must survive inside the quotes. The extra x,"y" is written as "x,""y""":
    // its comma needs no escape, its two quotes are doubled, and the last of the three closing
    // quotes ends the field.
    window.watches.AddWatchRow("/no such", " blanks ", "x,\"y\"");
    window.settingsFile.SaveSettings(window);

    QCOMPARE(cwd.read(FileName), QByteArray("-3\r\n12\r\n600\r\n300\r\n448\r\n65535\r\n"
                                            "0\r\n0\r\n0\r\n0\r\n"
                                            "\"/data\",\"Data\",\"\"\r\n"
                                            "\"/no such\",\" blanks \",\"x,\"\"y\"\"\"\r\n"));
}

// With no watches the header is still written in full, from the values of an untouched FakeWindow
// and a fresh State, and no blank line follows it.
void TestSettingsWrite::emptyListSavesTenLines()
{
    TempCwd cwd;
    FakeWindow window;
    window.settingsFile.SaveSettings(window);
    QCOMPARE(cwd.read(FileName),
             QByteArray("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n"));
}

void TestSettingsWrite::roundTrip_data()
{
    QTest::addColumn<QList<QByteArrayList>>("watches");

    QTest::newRow("plain") << QList<QByteArrayList>{{"/a", "A", ""}, {"/b", "B", "extra"}};
    QTest::newRow("blanks at the ends") << QList<QByteArrayList>{{" /a ", "  A  ", " e "}};
    QTest::newRow("commas") << QList<QByteArrayList>{{"/a,b", "x, y", ",,"}};
    QTest::newRow("quotes") << QList<QByteArrayList>{{"/a\"b", "\"quoted\"", "\""},
                                                     {"\"", "say \"\"hi\"\"", "\"\"\""}};
    // Fields are bytes, not text: none of these three is valid UTF-8, so a detour through QString
    // on the way to or from the file would change them.
    QTest::newRow("not UTF-8") << QList<QByteArrayList>{{"/caf\xe9", "\xff\xfe", "\x80"}};
    // A line feed within a field must not end the watch line; the lines of the file end in CR LF.
    QTest::newRow("line feed inside") << QList<QByteArrayList>{{"/a\nb", "two\nlines", "\n"}};
    QTest::newRow("empty path") << QList<QByteArrayList>{{"", "nothing", ""}};
}

// Saves from one window and loads into another, so that nothing can be right merely because it was
// still in memory. The header is compared as well as the watches.
void TestSettingsWrite::roundTrip()
{
    QFETCH(QList<QByteArrayList>, watches);

    TempCwd cwd;
    FakeWindow saved;
    saved.top = 7;
    saved.left = 8;
    saved.clientWidth = 640;
    saved.clientHeight = 480;
    saved.columns[0] = 300;
    State.CountInterval = 5;
    for (const QByteArrayList& watch : watches)
        saved.watches.AddWatchRow(watch[0], watch[1], watch[2]);
    saved.settingsFile.SaveSettings(saved);

    // The interval lives in State rather than in the window. Unless it is reset here, the 5
    // expected below would be found even if the load ignored the sixth line.
    State = ProgramState{};
    FakeWindow loaded;
    loaded.settingsFile.LoadSettings(loaded);
    QCOMPARE(loaded.WatchTriples(), watches);
    // The file holds the first column's width alone, so the load has to work out the second: with
    // a client width of 640 and a first column of 300 it comes to 332.
    QCOMPARE(HeaderOf(loaded), (Header{.top = 7,
                                       .left = 8,
                                       .clientWidth = 640,
                                       .clientHeight = 480,
                                       .column0 = 300,
                                       .column1 = 632 - 300,
                                       .interval = 5}));
    // A file the program wrote loses nothing in a save: no copy is kept.
    loaded.settingsFile.SaveSettings(loaded);
    QVERIFY(!cwd.exists(FileName + ".bak"));
}

namespace {
// The design header, as an untouched FakeWindow saves it.
const QByteArray DesignHeader("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n");
// The same, marked as a file whose quoted fields may hold "r and "z.
const QByteArray
    MarkedDesignHeader("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n1326\r\n");
} // namespace

// Builds one row for each piece of text in each place of each field: 16 pieces, 4 places and 3
// fields make 192 rows. The combinations matter because a quote means something else next to a
// field's opening or closing quote than in its middle.
void TestSettingsWrite::escapedBytes_data()
{
    QTest::addColumn<QByteArrayList>("watch");
    QTest::addColumn<QByteArray>("file");

    // One piece of a field: text is what the watch holds, written is what the file must hold for
    // it, without the quotes around the field.
    struct Piece
    {
        const char* name;
        QByteArray text;
        QByteArray written;
    };
    // A quote in the file starts a pair: "" stands for a quote, "r for CR and "z for character 26.
    // Since a real quote is doubled, the text "r becomes ""r and can't be mistaken for the escape
    // of CR. Read from the left, """r is a quote followed by a CR. The NUL is built with a length,
    // as a C string would end before it.
    const Piece pieces[] = {
        {"CR", "\r", "\"r"},
        {"26", "\x1a", "\"z"},
        {"LF", "\n", "\n"},
        {"quote", "\"", "\"\""},
        {"CR LF", "\r\n", "\"r\n"},
        {"LF CR", "\n\r", "\n\"r"},
        {"NUL", QByteArray(1, '\0'), QByteArray(1, '\0')},
        {"0xFF", "\xff", "\xff"},
        {"quote r written out", "\"r", "\"\"r"},
        {"quote z written out", "\"z", "\"\"z"},
        {"r and z", "rz", "rz"},
        {"two quotes", "\"\"", "\"\"\"\""},
        {"quote then CR", "\"\r", "\"\"\"r"},
        {"CR then quote", "\r\"", "\"r\"\""},
        {"26 twice", "\x1a\x1a", "\"z\"z"},
        {"comma and CR", ",\r,", ",\"r,"},
    };
    // What stands around the piece, which puts it at the start, in the middle or at the end of the
    // field, or makes it the whole field.
    struct Place
    {
        const char* name;
        QByteArray before, after;
    };
    const Place places[] = {
        {"whole", "", ""}, {"start", "", "ab"}, {"middle", "a", "b"}, {"end", "ab", ""}};
    const char* fields[] = {"path", "description", "extra"};

    for (const Piece& piece : pieces) {
        for (const Place& place : places) {
            for (int field = 0; field < 3; ++field) {
                QByteArrayList watch{"/p", "d", "x"};
                QByteArrayList written{"/p", "d", "x"};
                // Both forms get the same surroundings, so they differ in the piece alone. For CR
                // in the middle of the path the watch holds a, CR, b and the file "a"rb","d","x".
                watch[field] = place.before + piece.text + place.after;
                written[field] = place.before + piece.written + place.after;
                // Only a text with CR or 26 marks the file on its tenth line.
                const bool marked = piece.text.contains('\r') || piece.text.contains('\x1a');
                // The + binds tighter than the <<, so header, fields and line end go into the file
                // column as one value. Joining with "," puts in the inner quotes; the outer two
                // are added by hand.
                QTest::addRow("%s, %s of the %s", piece.name, place.name, fields[field])
                    << watch
                    << (marked ? MarkedDesignHeader : DesignHeader) + '"' + written.join("\",\"") +
                           "\"\r\n";
            }
        }
    }
}

// Comparing the bytes before reading them back matters: a writer and a reader that were wrong in
// the same way would still agree with each other. The second save shows that a file with escapes
// counts as the program's own and leaves no .bak.
void TestSettingsWrite::escapedBytes()
{
    QFETCH(QByteArrayList, watch);
    QFETCH(QByteArray, file);

    TempCwd cwd;
    FakeWindow saved;
    saved.watches.AddWatchRow(watch[0], watch[1], watch[2]);
    saved.settingsFile.SaveSettings(saved);
    QCOMPARE(cwd.read(FileName), file);

    FakeWindow loaded;
    loaded.settingsFile.LoadSettings(loaded);
    QCOMPARE(loaded.WatchTriples(), QList<QByteArrayList>{watch});
    loaded.settingsFile.SaveSettings(loaded);
    QVERIFY(!cwd.exists(FileName + ".bak"));
}

// Each row gives a watch line under an unmarked header, the three fields a load must find in it,
// and the line the next save must write. Changing the reader for the marked format must leave
// these readings alone.
void TestSettingsWrite::oldFilesReadAsBefore_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArrayList>("watch");
    QTest::addColumn<QByteArray>("rewritten");

    // The reading of each line is the one the reader gave before "r and "z
    // existed; the rewritten line is what a save makes of it, the line itself
    // whenever the line is as the writer writes it.
    QTest::newRow("doubled quotes in every field")
        << QByteArray("\"a\"\"b\",\"say \"\"hi\"\"\",\"x\"\"y\"")
        << QByteArrayList{"a\"b", "say \"hi\"", "x\"y"}
        << QByteArray("\"a\"\"b\",\"say \"\"hi\"\"\",\"x\"\"y\"");
    // The bytes ""r are a doubled quote and a letter, here as in a marked file, so this reading
    // doesn't depend on the mark.
    QTest::newRow("doubled quote before r and z")
        << QByteArray("\"\"\"r\",\"\"\"z\",\"\"\"r\"\"z\"")
        << QByteArrayList{"\"r", "\"z", "\"r\"z"}
        << QByteArray("\"\"\"r\",\"\"\"z\",\"\"\"r\"\"z\"");
    QTest::newRow("letters r and z")
        << QByteArray("\"/srv/rz\",\"zr\",\"r\"") << QByteArrayList{"/srv/rz", "zr", "r"}
        << QByteArray("\"/srv/rz\",\"zr\",\"r\"");
    // The length of 15 is given because the line holds a NUL, at which a QByteArray made from a
    // plain C string would end. The watch's description is given its length of 2 for the same
    // reason.
    QTest::newRow("binary bytes and LF") << QByteArray("\"/a\nb\",\"\xff\0\",\"\t\"", 15)
                                         << QByteArrayList{"/a\nb", QByteArray("\xff\0", 2), "\t"}
                                         << QByteArray("\"/a\nb\",\"\xff\0\",\"\t\"", 15);
    // Within the outer quotes stand three more. The first two are a pair and give one quote, the
    // third has no partner and stands for itself, so the extra is two quotes. Saved again, both
    // are doubled, which makes six with the outer ones.
    QTest::newRow("three quotes in the extra")
        << QByteArray("\"p\",\"d\",\"\"\"\"\"") << QByteArrayList{"p", "d", "\"\""}
        << QByteArray("\"p\",\"d\",\"\"\"\"\"\"");
    QTest::newRow("lone quote in the extra")
        << QByteArray("\"p\",\"d\",\"a\"b\"") << QByteArrayList{"p", "d", "a\"b"}
        << QByteArray("\"p\",\"d\",\"a\"\"b\"");
    // The extra is the last field and takes the rest of the line, so a would-be fourth field
    // becomes part of it: a","b.
    QTest::newRow("quotes and commas in the extra")
        << QByteArray("\"p\",\"d\",\"a\",\"b\"") << QByteArrayList{"p", "d", "a\",\"b"}
        << QByteArray("\"p\",\"d\",\"a\"\",\"\"b\"");
    // In a field that doesn't start with a quote, a quote is an ordinary character. The save puts
    // all three fields in quotes and doubles those inside.
    QTest::newRow("quote r in unquoted fields")
        << QByteArray("a\"r,b\"z,c\"r") << QByteArrayList{"a\"r", "b\"z", "c\"r"}
        << QByteArray("\"a\"\"r\",\"b\"\"z\",\"c\"\"r\"");
    QTest::newRow("unquoted extra after quoted fields")
        << QByteArray("\"p\",\"d\",x\"r\"z") << QByteArrayList{"p", "d", "x\"r\"z"}
        << QByteArray("\"p\",\"d\",\"x\"\"r\"\"z\"");
    // A file without the mark on its tenth line has no "r or "z escapes.
    QTest::newRow("r right after a closing quote")
        << QByteArray("\"/srv/alpha\"r,\"D\",\"\"") << QByteArrayList{"/srv/alpha", "r", "D\",\""}
        << QByteArray("\"/srv/alpha\",\"r\",\"D\"\",\"\"\"");
    // The path ends at its closing quote, and the next byte already begins the description, with
    // no comma between them. In a marked file the same "z would be character 26.
    QTest::newRow("z right after a closing quote")
        << QByteArray("\"/srv/gamma\"z") << QByteArrayList{"/srv/gamma", "z", ""}
        << QByteArray("\"/srv/gamma\",\"z\",\"\"");
    QTest::newRow("quote r and quote z inside the extra")
        << QByteArray("\"p\",\"d\",\"a\"rb\"zc\"") << QByteArrayList{"p", "d", "a\"rb\"zc"}
        << QByteArray("\"p\",\"d\",\"a\"\"rb\"\"zc\"");
    QTest::newRow("a byte after a closing quote")
        << QByteArray("\"p\"x,\"d\"") << QByteArrayList{"p", "x", "d"}
        << QByteArray("\"p\",\"x\",\"d\"");
    QTest::newRow("blanks between quoted fields")
        << QByteArray("  \"p\" , \"d\" , \"x\"  ") << QByteArrayList{"p", "p", "d\" , \"x"}
        << QByteArray("\"p\",\"p\",\"d\"\" , \"\"x\"");
    // An opening quote that finds no partner leaves the path empty, and the text after it becomes
    // the description. In the extra, as the next two rows show, the opening quote is dropped and
    // the rest is kept.
    QTest::newRow("unbalanced quote")
        << QByteArray("\"abc") << QByteArrayList{"", "abc", ""} << QByteArray("\"\",\"abc\",\"\"");
    QTest::newRow("unbalanced quote in the extra")
        << QByteArray("\"p\",\"d\",\"r") << QByteArrayList{"p", "d", "r"}
        << QByteArray("\"p\",\"d\",\"r\"");
    QTest::newRow("extra that is one quote")
        << QByteArray("\"p\",\"d\",\"") << QByteArrayList{"p", "d", ""}
        << QByteArray("\"p\",\"d\",\"\"");
}

// Loads the line under DesignHeader, whose tenth line is 0, and saves it at once. As no row yields
// a CR or a 26, the header must come back unmarked, so the whole file is compared and not just the
// line.
void TestSettingsWrite::oldFilesReadAsBefore()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, watch);
    QFETCH(QByteArray, rewritten);

    TempCwd cwd;
    cwd.write(FileName, DesignHeader + line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(window.WatchTriples(), QList<QByteArrayList>{watch});

    window.settingsFile.SaveSettings(window);
    QCOMPARE(cwd.read(FileName), DesignHeader + rewritten + "\r\n");
}

// Makes the write itself fail halfway and checks that the old settings survive whole.
void TestSettingsWrite::failedSaveKeepsOldFile()
{
    TempCwd cwd;
    const QByteArray old = TenZeros + "\"/old\",\"Old\",\"\"\r\n";
    cwd.write(FileName, old);
    FakeWindow window;
    for (int i = 0; i < 100; ++i)
        window.watches.AddWatchRow("/new", "a description long enough to pass the limit", "");

    {
        // The old file has 47 bytes, so the limit is 147, while the hundred new lines need 57
        // bytes each. The save therefore gets some bytes out before it fails. The inner block ends
        // the limit's lifetime before the checks that follow.
        FileSizeLimit limit(rlim_t(old.size() + 100));
        try {
            window.settingsFile.SaveSettings(window);
            QFAIL("the save went through past the file size limit");
        } catch (const FileError& error) {
            QCOMPARE(error.description(), QStringLiteral("File too large"));
        }
    }
    QCOMPARE(cwd.read(FileName), old);
    // Hidden files are listed too, so that a partly written file left behind under another name
    // would be noticed.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName});
}

// An empty error means that the save must succeed. The read-only row expects the system's own text
// for the failure, as FileError::description() gives it.
void TestSettingsWrite::folderThatTakesNoNewFile_data()
{
    QTest::addColumn<int>("filePermissions");
    QTest::addColumn<int>("watches");
    QTest::addColumn<QString>("error");

    // Qt's permission flags use one hexadecimal digit each for owner, user, group and other, where
    // chmod() takes octal: 0x6666 is read and write for everyone, 0x4444 read alone.
    const int writable = 0x6666;
    QTest::newRow("writable file, new text longer") << writable << 50 << QString();
    // The folder takes no new file, so the save has to write into the existing one. Ten old
    // watches against none shows whether the old tail is cut off; otherwise it would stay behind
    // the new header.
    QTest::newRow("writable file, new text shorter") << writable << 0 << QString();
    QTest::newRow("read-only file") << 0x4444 << 50 << QStringLiteral("Permission denied");
}

// Root may write in spite of the permission bits, so the save runs through RunUnprivileged(). The
// folder is closed only after the old file has been put there.
void TestSettingsWrite::folderThatTakesNoNewFile()
{
    QFETCH(int, filePermissions);
    QFETCH(int, watches);
    QFETCH(QString, error);

    TempCwd cwd;
    QByteArray old = TenZeros;
    for (int i = 0; i < 10; ++i)
        old += "\"/old/" + QByteArray::number(i) + "\",\"an old watch\",\"\"\r\n";
    cwd.write(FileName, old);
    QVERIFY(QFile::setPermissions(FileName, QFileDevice::Permissions(filePermissions)));
    FakeWindow window;
    // The CR and the 26 in the extra bring the marked header and both escapes into the text that
    // is written in place.
    for (int i = 0; i < watches; ++i)
        window.watches.AddWatchRow("/new/" + QByteArray::number(i), "a new watch", "\r\x1a");
    const QByteArray expected = SettingsFile::SettingsText(window);
    // Readable and searchable by everyone, writable by nobody but root.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x5555)));

    // The lambda reports through the text it returns, empty when all went as expected, and the
    // check macros are left to the code after it.
    const QString failure = RunUnprivileged([&]() -> QString {
        try {
            window.settingsFile.SaveSettings(window);
            return error.isEmpty() ? QString() : QStringLiteral("the save went through");
        } catch (const FileError& e) {
            return e.description() == error ? QString()
                                            : QStringLiteral("save failed: ") + e.description();
        }
    });
    // This comes before the check of failure, which leaves the test when it fails, so that the
    // folder is writable again whatever the outcome.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x7700)));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // After a refused save the old bytes must all be there; after a successful one, exactly the
    // text worked out beforehand.
    QCOMPARE(cwd.read(FileName), error.isEmpty() ? expected : old);
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName});
}

// A file that can't be read may still hold the user's watches, so the first save has to put it
// aside, although the failed load could not tell what is in it. An older .bak is in the way on
// purpose and must give way to it.
void TestSettingsWrite::unreadableFileIsKeptBeforeFirstSave()
{
    TempCwd cwd;
    // Open to everyone, since the unprivileged part has to make the file itself: it must own the
    // file to change its mode, and the copy needs a place in the folder too.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray original = TenZeros + "\"/a\",\"A\",\"\"\r\n";
    const QString backup = FileName + ".bak";
    cwd.write(backup, "an older copy");
    FakeWindow window;

    const QString failure = RunUnprivileged([&]() -> QString {
        QFile file(FileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(original) != original.size())
            return QStringLiteral("cannot write the file: ") + file.errorString();
        file.close();
        // Unreadable, but still writable: the save itself must go through.
        if (::chmod(qPrintable(FileName), S_IWUSR) != 0)
            return QStringLiteral("chmod failed");
        // The load must throw rather than pass the file off as empty or missing, and for lack of
        // permission, not for some other reason.
        try {
            window.settingsFile.LoadSettings(window);
            return QStringLiteral("an unreadable file loaded");
        } catch (const FileError& error) {
            if (error.description() != QStringLiteral("Permission denied"))
                return QStringLiteral("unexpected error: ") + error.description();
        }
        // Saves twice, because a copy made again at the second save would replace the user's
        // original with the ten lines just written.
        try {
            window.settingsFile.SaveSettings(window);
            window.settingsFile.SaveSettings(window);
        } catch (const FileError& error) {
            return QStringLiteral("save failed: ") + error.description();
        }
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Gives the owner read permission first, as the original had none when it was put aside.
    QVERIFY(QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(cwd.read(backup), original);
    // Ten line ends are the header alone: the failed load brought no watches into the window.
    QCOMPARE(cwd.read(FileName).count("\r\n"), 10);
}

// The column kept is true where a save would lose or change something the writer would not have
// put there, even if the load copes with it. The first group of rows holds files that need no
// copy, the second those that do.
void TestSettingsWrite::fileReadOtherThanWrittenIsKeptBeforeFirstSave_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("kept");

    const QByteArray watch = "\"/a\",\"A\",\"\"\r\n";
    const QByteArray lines = TenZeros + watch + "\"/b\",\"B\",\"x\"\r\n";
    QByteArray lfLines = lines;
    lfLines.replace("\r\n", "\n");

    QTest::newRow("as written") << lines << false;
    // Read with the mark, the fields are /a and a CR, a single character 26, and a single quote.
    // All of it is in the writer's own form, so no copy is due.
    QTest::newRow("as written, with an escaped CR and 26")
        << MarkedDesignHeader + "\"/a\"r\",\"\"z\",\"\"\"\"\r\n"
        << false;
    QTest::newRow("as written, an empty description") << TenZeros + "\"/p\",\"\",\"\"\r\n" << false;
    // The form of a number counts here, not its sense: these are plain decimals as the writer
    // makes them, even if no window could have such a size or place.
    QTest::newRow("as written, geometry no window can have")
        << QByteArray("-20000000\r\n20000000\r\n20000000\r\n0\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n")
        << false;
    QTest::newRow("ten header lines alone") << TenZeros << false;
    // An empty file has nothing to lose.
    QTest::newRow("empty") << QByteArray() << false;

    QTest::newRow("LF line ends") << lfLines << true;
    QTest::newRow("LF line ends and one CR") << lfLines + "\r" << true;
    QTest::newRow("CR line ends") << QByteArray(lines).replace("\r\n", "\r") << true;
    QTest::newRow("CR line ends, one CR LF") << QByteArray(lines).replace("\r\n", "\r") + "\n"
                                             << true;
    QTest::newRow("character 26 at the end") << lines + "\x1a" << true;
    QTest::newRow("character 26 and more") << lines + "\x1a\"/c\",\"C\",\"\"\r\n" << true;
    QTest::newRow("no CR LF after the last line") << lines.chopped(2) << true;
    QTest::newRow("a zero-length line") << TenZeros + "\r\n" + watch << true;
    // The first header line takes 3 bytes, 0 and CR LF, so mid(3) drops it and the line put in
    // front takes its place. The header still has ten lines, and the odd line is the sole
    // difference.
    QTest::newRow("a header line that is no number") << "x\r\n" + TenZeros.mid(3) + watch << true;
    QTest::newRow("a hexadecimal header line") << "$0\r\n" + TenZeros.mid(3) + watch << true;
    QTest::newRow("a header line with a sign") << "+0\r\n" + TenZeros.mid(3) + watch << true;
    QTest::newRow("an interval beyond 16 bits")
        << QByteArray("0\r\n0\r\n0\r\n0\r\n0\r\n65536\r\n0\r\n0\r\n0\r\n0\r\n") + watch << true;
    // Six lines of 3 bytes, then the 7, then three more lines: the header has its ten lines, with
    // the seventh not 0.
    QTest::newRow("a spare header line not 0")
        << TenZeros.left(18) + "7\r\n" + TenZeros.left(9) + watch << true;
    // 27 bytes are nine whole lines, one short of a header.
    QTest::newRow("fewer than ten lines") << TenZeros.left(27) << true;
    QTest::newRow("an unquoted watch line") << TenZeros + "/a,A,\r\n" << true;
    QTest::newRow("blanks around the fields") << TenZeros + " \"/a\",\"A\",\"\" \r\n" << true;
    QTest::newRow("a watch line of one field") << TenZeros + "\"/a\"\r\n" << true;
    // The watch has neither CR nor 26, so the writer would have left the tenth line at 0, and the
    // mark alone makes the file foreign.
    QTest::newRow("marked for escapes it does not use") << MarkedDesignHeader + watch << true;
}

// An older .bak is there from the start, which makes both outcomes visible: it is replaced by the
// exact bytes of the file, or it is left as it was.
void TestSettingsWrite::fileReadOtherThanWrittenIsKeptBeforeFirstSave()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);

    TempCwd cwd;
    const QString backup = FileName + ".bak";
    cwd.write(FileName, file);
    cwd.write(backup, "an older copy");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    window.settingsFile.SaveSettings(window);
    QCOMPARE(cwd.read(backup), kept ? file : QByteArray("an older copy"));
    QCOMPARE(cwd.read(FileName), SettingsFile::SettingsText(window));

    // Kept once: the next save leaves the copy alone.
    window.watches.AddWatchRow("/new", "New", "");
    window.settingsFile.SaveSettings(window);
    QCOMPARE(cwd.read(backup), kept ? file : QByteArray("an older copy"));
    QVERIFY(cwd.read(FileName).endsWith("\"/new\",\"New\",\"\"\r\n"));
}

// Four modes, each for a file of the tester's own and for another user's, make eight rows. The
// modes are octal, as chmod() takes them.
void TestSettingsWrite::saveKeepsOwnerGroupAndMode_data()
{
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<int>("mode");

    for (const int mode : {0644, 0664, 0600, 0640}) {
        QTest::addRow("own file, mode %o", mode) << false << mode;
        QTest::addRow("another user's file, mode %o", mode) << true << mode;
    }
}

// A save that puts a new file in place of the old one would give it the saver's ids and a default
// mode, so all three are compared before and after.
void TestSettingsWrite::saveKeepsOwnerGroupAndMode()
{
    QFETCH(bool, otherOwner);
    QFETCH(int, mode);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give a file to another user, and save one that is not its own");

    // A user's settings, saved by root as "sudo bytetally" in his folder does.
    constexpr uid_t user = 12345;
    constexpr gid_t group = 12346;
    TempCwd cwd;
    cwd.write(FileName, TenZeros + "\"/a\",\"A\",\"\"\r\n");
    const QByteArray name = QFile::encodeName(FileName);
    if (otherOwner)
        QVERIFY(::chown(name.constData(), user, group) == 0);
    QVERIFY(::chmod(name.constData(), mode_t(mode)) == 0);
    // The ids are taken from the file rather than from user and group, because a file of the
    // tester's own has other ids than those two.
    struct stat before;
    QVERIFY(::stat(name.constData(), &before) == 0);

    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    window.watches.AddWatchRow("/b", "B", "");
    window.settingsFile.SaveSettings(window);

    struct stat after;
    QVERIFY(::stat(name.constData(), &after) == 0);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The mask drops the file type that st_mode also holds and keeps the permission bits.
    QCOMPARE(int(after.st_mode & 07777), mode);
    QVERIFY(cwd.read(FileName).endsWith("\"/a\",\"A\",\"\"\r\n\"/b\",\"B\",\"\"\r\n"));
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName});
}

// Both ways must throw, the load without adding a watch and the save without removing or replacing
// the folder.
void TestSettingsWrite::folderInPlaceOfFileFailsBothWays()
{
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(FileName));
    FakeWindow window;

    QVERIFY_THROWS_EXCEPTION(FileError, window.settingsFile.LoadSettings(window));
    QCOMPARE(window.watches.WatchCount(), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, window.settingsFile.SaveSettings(window));
    QVERIFY(QFileInfo(FileName).isDir());
}

// Folders are given relative to the temporary one, the outer before the inner, since mkdir() makes
// one level at a time.
void TestSettingsWrite::userSettingsFolderMadeOnSave_data()
{
    QTest::addColumn<QStringList>("existing"); // folders there before, mode 0755
    QTest::addColumn<QStringList>("made");     // folders the save must make, mode 0700

    QTest::newRow("folder missing") << QStringList{"config"} << QStringList{"config/bytetally"};
    QTest::newRow("folder and the one above missing")
        << QStringList{} << QStringList{"config", "config/bytetally"};
    QTest::newRow("folder there") << QStringList{"config", "config/bytetally"} << QStringList{};
}

void TestSettingsWrite::userSettingsFolderMadeOnSave()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, made);

    TempCwd cwd;
    const QString fileName = cwd.path() + QStringLiteral("/config/bytetally/") + FileName;
    for (const QString& folder : existing) {
        QVERIFY(QDir(cwd.path()).mkdir(folder));
        // Sets the mode outright, because the one mkdir() gives depends on the umask, and 0755 is
        // compared after the save.
        QVERIFY(::chmod(QFile::encodeName(cwd.path() + '/' + folder).constData(), 0755) == 0);
    }
    // Gives the permission bits of a folder, or -1 if it isn't there, so that a missing folder can
    // be compared like any mode.
    const auto mode = [&](const QString& folder) {
        struct stat status;
        if (::stat(QFile::encodeName(cwd.path() + '/' + folder).constData(), &status) != 0)
            return -1;
        return int(status.st_mode & 07777);
    };
    FakeWindow window;
    // With MadeOnSave the save makes what is missing of the folder's path. Loading before that
    // must not throw, though neither file nor folder need exist.
    window.settingsFile = SettingsFile(fileName, SettingsFile::Folder::MadeOnSave);
    window.settingsFile.LoadSettings(window);
    // Reading a file that is not there makes nothing.
    for (const QString& folder : made)
        QCOMPARE(mode(folder), -1);

    window.watches.AddWatchRow("/data", "Data", "");
    window.settingsFile.SaveSettings(window);

    // Folders that were there keep their mode; the narrower 0700 is for those the save makes.
    for (const QString& folder : existing)
        QCOMPARE(mode(folder), 0755);
    for (const QString& folder : made)
        QCOMPARE(mode(folder), 0700);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("\"/data\",\"Data\",\"\"\r\n"));
    QVERIFY(!cwd.exists(FileName));
}

// Without MadeOnSave a missing folder is an error, and the failed save must not leave the folder
// behind.
void TestSettingsWrite::missingFolderFailsTheSave()
{
    TempCwd cwd;
    FakeWindow window;
    window.settingsFile = SettingsFile(cwd.path() + QStringLiteral("/missing/") + FileName);
    try {
        window.settingsFile.SaveSettings(window);
        QFAIL("the save made a file in a missing folder");
    } catch (const FileError& error) {
        QCOMPARE(error.description(), QStringLiteral("No such file or directory"));
    }
    QVERIFY(!cwd.exists(QStringLiteral("missing")));
}

// FileName becomes a link to linkTarget, and file is what real/list.ini holds at first, empty if
// it isn't to exist. With other.ini as the target a second link stands between: FileName leads to
// other.ini, and that to real/list.ini.
void TestSettingsWrite::saveThroughALinkKeepsTheLink_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("kept");

    const QByteArray lines = TenZeros + "\"/a\",\"A\",\"\"\r\n";
    QTest::newRow("to a file as written") << "real/list.ini" << lines << false;
    QTest::newRow("to a file kept before the first save")
        << "real/list.ini" << QByteArray(lines).replace("\r\n", "\n") << true;
    QTest::newRow("to a link to a file kept before the first save")
        << "other.ini" << QByteArray(lines).replace("\r\n", "\n") << true;
    QTest::newRow("to a missing file") << "real/list.ini" << QByteArray() << false;
}

// A settings file that is a link stays one: the file it leads to is
// replaced, or made, and a copy kept before the first save is made beside
// that file, never in place of the link, where it would lead to the new file.
void TestSettingsWrite::saveThroughALinkKeepsTheLink()
{
    QFETCH(QString, linkTarget);
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);

    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("real")));
    const QString target = QStringLiteral("real/list.ini");
    if (!file.isEmpty())
        cwd.write(target, file);
    if (linkTarget != target)
        QVERIFY(QFile::link(QStringLiteral("real/list.ini"), linkTarget));
    QVERIFY(QFile::link(linkTarget, FileName));
    FakeWindow window;
    // In the row with the missing file the link leads nowhere, and the load must take that as no
    // settings, not as an error.
    window.settingsFile.LoadSettings(window);
    window.watches.AddWatchRow("/new", "New", "");
    window.settingsFile.SaveSettings(window);

    // symLinkTarget() follows one step, so with two links in a row this also shows that the first
    // still leads to the second and not straight to the file.
    QCOMPARE(QFileInfo(FileName).symLinkTarget(), QFileInfo(linkTarget).absoluteFilePath());
    QCOMPARE(cwd.read(target), SettingsFile::SettingsText(window));
    QCOMPARE(cwd.exists(target + ".bak"), kept);
    if (kept)
        QCOMPARE(cwd.read(target + ".bak"), file);
    // exists() follows links and is false for one that leads nowhere, so a stray link under the
    // .bak name has to be asked for separately.
    QVERIFY(!QFileInfo::exists(FileName + ".bak") && !QFileInfo(FileName + ".bak").isSymLink());
    // QDir::System brings in links that lead nowhere, which the other filters leave out. The
    // expected names are in QDir's default order, by name.
    QCOMPARE(QDir(cwd.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             linkTarget == target ? QStringList({FileName, QStringLiteral("real")})
                                  : QStringList({FileName, linkTarget, QStringLiteral("real")}));
}

BYTETALLY_TEST_MAIN(TestSettingsWrite)
#include "tst_SettingsWrite.moc"
