// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"
#include "history/HistoryStore.h"
#include "platform/FileSystem.h"
#include "settings/WatchOptionsFile.h"
#include "support/DeepChain.h"
#include "support/LongPathFixture.h"
#include "support/MadeTree.h"
#include "support/ProgramRunner.h"
#include "support/Unprivileged.h"

#include <climits>
#include <fcntl.h>
#include <optional>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The real program, run the way a script or a timer runs it: with no
// display and no Qt platform named, so that making any GUI object fails.
class TestHeadlessCount : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, in the order declared here. A slot named like a
    // test with _data added is no test of its own: it runs first and fills the table whose rows
    // the test then gets one at a time through QFETCH. The two are paired by name alone, so a test
    // that is renamed without its _data slot loses its rows.
    void countEqualsFind_data();
    void countEqualsFind();
    void nonUtf8NamesRoundTrip_data();
    void nonUtf8NamesRoundTrip();
    void tableEscapesControls_data();
    void tableEscapesControls();
    void exitStatus_data();
    void exitStatus();
    void listedPathNoFolder_data();
    void listedPathNoFolder();
    void nothingToCount_data();
    void nothingToCount();
    void danglingSettingsLinkIsNamed();
    void pathLongerThanTheSystemTakesIsCounted_data();
    void pathLongerThanTheSystemTakesIsCounted();
    void writePastTheFileSizeLimitFails_data();
    void writePastTheFileSizeLimitFails();
    void spaceOnDiskAndPatternsInEveryOutput_data();
    void spaceOnDiskAndPatternsInEveryOutput();
    void listWatchesKeepTheirSavedPatterns();
    void malformedOptionsFileCountsNothing();
    void countRecordsHistoryWhenOn();
    void exportHistory_data();
    void exportHistory();
    void historyOffKeepsEveryRow();
    void historyOffRefused_data();
    void historyOffRefused();
    void historyOnRefused_data();
    void historyOnRefused();
    void historyOnMakesUserFolder();
    void windowWithoutDisplaySaysSo();
    void lowSoftLimitIsRaised_data();
    void lowSoftLimitIsRaised();
    void commandLineStaysEnglish_data();
    void commandLineStaysEnglish();
};

namespace {

using Result = ProgramRunner::Result;

// Starts from the whole environment of the test run, so that PATH, HOME and the locale still reach
// the program, and takes out only what could lead Qt to a display or a platform plugin. A test
// that needs one more variable inserts it into the copy returned here.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// The one way the tests start a process, be it the program, a shell or du. A caller looks at
// `failure` first, since status, out and err say something about the program only when the run
// itself went well. The default environment has no display; a test with another environment has to
// pass a working folder too, or {} for none.
Result Run(const QString& program, const QStringList& arguments, const QString& workingDir = {},
           const QProcessEnvironment& environment = WithoutDisplay())
{
    ProgramRunner runner(program);
    runner.setEnvironment(environment);
    // An empty name means that no folder was asked for, so the runner keeps its own default rather
    // than being given an empty path.
    if (!workingDir.isEmpty())
        runner.setWorkingDirectory(workingDir);
    return runner.Run(arguments, 90000);
}

// BYTETALLY_PROGRAM has to be defined by the build as a string literal, because QStringLiteral
// works on a literal at compile time. Tests that need another environment, or a shell around the
// program, call Run themselves.
Result Bytetally(const QStringList& arguments, const QString& workingDir = {})
{
    return Run(QStringLiteral(BYTETALLY_PROGRAM), arguments, workingDir);
}

// The reference total and entry count: every entry that is not a folder,
// once by device and inode, on the folder's own volume, links not followed
// (GNU find); entries are the names under the folder.
QPair<qint64, qint64> FindFigures(const QByteArray& dir)
{
    // The folder goes to the script as $1, not pasted into its text, so blanks or quotes in a path
    // cannot change the command. Each line is device, inode and size, so the two names of a hard
    // link give equal lines and sort -u leaves one. In the tree of BuildTree the files come to
    // 1000 + 77 + 12345 + 0 + 5 + 3000 = 16427, and the links add the length of their targets, 1
    // and 14, which makes 16442.
    QProcess find;
    find.start(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                QStringLiteral("find -P \"$1\" -xdev ! -type d -printf '%D %i %s\\n' | sort -u"),
                QStringLiteral("sh"), QFile::decodeName(dir)});
    // A find that cannot start or takes over a minute gives -1 for both figures. No real count is
    // negative, so the comparison in the calling test fails instead of passing on a total of 0.
    if (!find.waitForFinished(60000))
        return {-1, -1};
    qint64 total = 0;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the last piece of the split is empty and has one field;
        // the check for three fields passes over it.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3)
            total += fields[2].toLongLong();
    }
    QProcess names;
    // A second run, because the first one leaves out folders and merges hard links, while entries
    // count every name. -mindepth 1 keeps the folder itself out. BuildTree gives 4 folders, 6
    // files, 1 second name of a hard link and 2 symbolic links: 13. Lines are counted, so the
    // names must hold no newline.
    names.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("find -P \"$1\" -xdev -mindepth 1 | wc -l"),
                 QStringLiteral("sh"), QFile::decodeName(dir)});
    if (!names.waitForFinished(60000))
        return {-1, -1};
    return {total, names.readAllStandardOutput().trimmed().toLongLong()};
}

// The nasty cases a count must get right: subfolders, hidden files and a
// hidden folder, an empty file, a hard link pair, a link to a folder and a
// dangling one. Empty on success, else what failed.
QString BuildTree(const QByteArray& root)
{
    // The parent of `root` must exist and `root` must not: mkdir fails on a name already taken, so
    // two trees in one test need different roots.
    if (::mkdir(root.constData(), 0755) != 0)
        return QStringLiteral("cannot make ") + QString::fromLocal8Bit(root);
    // Parents stand before what they hold, as mkdir makes one level at a time: "/a" has to come
    // before "/a/b".
    for (const char* folder : {"/a", "/a/b", "/.hidden-folder", "/empty-folder"}) {
        if (::mkdir((root + folder).constData(), 0755) != 0)
            return QStringLiteral("cannot make a folder");
    }
    // Sizes that differ make a wrong total easier to trace to the file left out or counted twice.
    // Only the first element names its type; the others are plain braces converted to it, so the
    // first must stay a std::pair.
    for (const auto& [name, size] : {std::pair{"/a/one", 1000},
                                     {"/a/.hidden", 77},
                                     {"/a/b/deep", 12345},
                                     {"/a/empty", 0},
                                     {"/.hidden-folder/x", 5},
                                     {"/hard1", 3000}}) {
        if (!MadeTree::WrittenFile(root + name, size))
            return QStringLiteral("cannot write ") + QLatin1String(name);
    }
    // The hard link comes after the files, since link() needs "/hard1" to exist. The targets of
    // the symbolic links are relative to the folder that holds the link, so "a" leads to the
    // tree's own folder. A count that followed it would take in the files of "/a" a second time.
    if (::link((root + "/hard1").constData(), (root + "/a/hard2").constData()) != 0 ||
        ::symlink("a", (root + "/link-to-a").constData()) != 0 ||
        ::symlink("nowhere/at/all", (root + "/dangling").constData()) != 0)
        return QStringLiteral("cannot make the links");
    return {};
}

// A settings file as the window writes it: ten header lines, then one line
// per watch.
bool WriteSettings(const QString& fileName, const QList<QPair<QByteArray, QByteArray>>& watches)
{
    // The line ends are CR LF, and the ten header lines have to be there even for a list with no
    // watches: nothingToCount writes such a file by passing an empty list.
    QByteArray text = "129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";
    // The pair is taken by value because QByteArray::replace changes the array it is called on,
    // and the list is const. A quote inside a field is doubled, so "vu" in a description is
    // written as ""vu"", while backslashes and bytes that are not UTF-8 go out as they are. The
    // third field stays empty.
    for (auto [path, description] : watches)
        text += '"' + path.replace('"', "\"\"") + "\",\"" + description.replace('"', "\"\"") +
                "\",\"\"\r\n";
    QFile file(fileName);
    // True only when the file opened and took every byte. The QFile closes as the function
    // returns, so the whole text is on its way to disk before a program is started to read it.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The JSON lines of an output; a line that does not parse as an object
// makes the list empty and `error` says why.
QList<QJsonObject> JsonLines(const QByteArray& out, QString& error)
{
    // The error text is set only when a line fails to parse, so a caller passes an empty string
    // and checks it before the number of objects. Output with no lines gives an empty list and no
    // error; it is the check on the size that catches that.
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
        if (parse.error != QJsonParseError::NoError || !document.isObject()) {
            error = QStringLiteral("not a JSON object: ") + QString::fromUtf8(line);
            return {};
        }
        objects.append(document.object());
    }
    return objects;
}

// The plain table's line for `path` (paths here hold no blank).
QByteArray TableLine(const QByteArray& out, const QByteArray& path)
{
    // The two blanks before the path tie the match to the start of a column. What follows the path
    // is not looked at, so the line of "/x/good-2" would also answer for "/x/good"; the folders of
    // one test must not begin with each other's names. The first match wins, and an empty array
    // means there is none.
    for (const QByteArray& line : out.split('\n')) {
        if (line.contains("  " + path))
            return line;
    }
    return {};
}

// Hidden and System bring in dot files and links that lead nowhere, so whatever the program leaves
// at the top of the folder shows when the lists from before and after a run are compared. Folders
// are not entered. QDir sorts by name unless told otherwise, so two lists of the same names
// compare equal.
QStringList Names(const QDir& dir)
{
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Both outputs with both sources of folders. The figures must not depend on either; only the
// description does, which is why the test looks at `fromSettings` again when it reads the JSON.
void TestHeadlessCount::countEqualsFind_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("table, folder arguments") << false << false;
    QTest::newRow("table, settings file") << false << true;
    QTest::newRow("JSON, folder arguments") << true << false;
    QTest::newRow("JSON, settings file") << true << true;
}

// Counts two trees in one run and compares each with what GNU find says about it, then checks that
// the run left the folder and the settings file as they were.
void TestHeadlessCount::countEqualsFind()
{
    QFETCH(bool, json);
    QFETCH(bool, fromSettings);
    QTemporaryDir dir;
    const QByteArray first = QFile::encodeName(dir.path()) + "/first";
    const QByteArray second = QFile::encodeName(dir.path()) + "/second";
    for (const QByteArray& root : {first, second}) {
        const QString failure = BuildTree(root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // Makes the second tree differ from the first: 20763 bytes in 14 entries against 16442 in 13.
    // With equal trees, figures printed against the wrong folder would go unnoticed.
    QVERIFY(MadeTree::WrittenFile(second + "/more", 4321));

    QStringList arguments{QStringLiteral("--count")};
    if (json)
        arguments << QStringLiteral("--json");
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    if (fromSettings) {
        QVERIFY(WriteSettings(settings, {{first, "First tree"}, {second, "Second tree"}}));
        arguments << QStringLiteral("--settings") << settings;
    } else {
        arguments << QFile::decodeName(first) << QFile::decodeName(second);
    }
    // Taken after the trees and the settings file are made, so that the only thing that can change
    // the list is the program.
    const QStringList before = Names(QDir(dir.path()));
    // The bytes of the settings file before the run. A file that will not open gives an empty
    // array, and that cannot pass the comparison at the end, because WriteSettings writes at least
    // the header lines.
    const QByteArray settingsBefore = fromSettings ? [&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }()
                                                   : QByteArray();

    const Result result = Bytetally(arguments);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    // Standard error is no terminal here: no progress line, nothing at all.
    QCOMPARE(result.err, QByteArray());

    for (const QByteArray& root : {first, second}) {
        // `find` runs after the program, on a tree that nothing changes in between. Checking that
        // the total is above 0 rules out both a failed find, which gives -1, and an empty tree
        // that would match a count of nothing.
        const auto [total, entries] = FindFigures(root);
        QVERIFY(total > 0);
        if (json) {
            QString error;
            const QList<QJsonObject> objects = JsonLines(result.out, error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(objects.size(), 2);
            // The lines must come in the order the folders were given, so the index follows from
            // the root and the path is then compared with it.
            const QJsonObject& object = objects[root == first ? 0 : 1];
            QCOMPARE(object.value(QLatin1String("path")).toString(), QFile::decodeName(root));
            QCOMPARE(object.value(QLatin1String("bytes")).toInteger(), total);
            QCOMPARE(object.value(QLatin1String("entries")).toInteger(), entries);
            QCOMPARE(object.value(QLatin1String("unreadable_folders")).toInteger(), 0);
            QCOMPARE(object.value(QLatin1String("status")).toString(), QStringLiteral("ok"));
            QVERIFY(object.value(QLatin1String("seconds")).isDouble());
            // The base64 twin of the path belongs only to a path that is not UTF-8.
            // nonUtf8NamesRoundTrip checks the other side of this rule.
            QVERIFY(!object.contains(QLatin1String("path_base64")));
            // From a settings file the description is the saved text, word for word. For a folder
            // argument it is the folder's name, " on " and its volume, which differs between
            // machines, so only the start is compared.
            const QString description = object.value(QLatin1String("description")).toString();
            if (fromSettings)
                QCOMPARE(description, root == first ? QStringLiteral("First tree")
                                                    : QStringLiteral("Second tree"));
            else
                QVERIFY2(description.startsWith(root == first ? QStringLiteral("first on ")
                                                              : QStringLiteral("second on ")),
                         qPrintable(description));
        } else {
            const QByteArray line = TableLine(result.out, root);
            QVERIFY2(!line.isEmpty(), result.out.constData());
            // simplified() turns the padding between columns into single blanks. The path has no
            // blank, so it is the last field and the exact number of bytes the one before it,
            // however many words the description and the readable size take up.
            const QList<QByteArray> fields = line.simplified().split(' ');
            QCOMPARE(fields.last(), root);
            QCOMPARE(fields[fields.size() - 2], QByteArray::number(total));
            // The readable size is made by the same function the program's tool tips use, with the
            // C locale, so the table must not follow the locale of whoever runs it.
            QVERIFY2(line.contains(SizeToolTip::Readable(total, QLocale::c()).toUtf8()),
                     line.constData());
        }
    }
    if (!json)
        QVERIFY2(result.out.startsWith("Description"), result.out.constData());
    // A count writes nothing: no settings file made or changed, no history.
    QCOMPARE(Names(QDir(dir.path())), before);
    if (fromSettings) {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), settingsBefore);
    }
}

void TestHeadlessCount::nonUtf8NamesRoundTrip_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("settings file") << true;
    QTest::newRow("folder argument") << false;
}

// Follows a name that is not UTF-8 through both ways into the program and out through JSON, which
// can hold only UTF-8. The second folder, with a name that is valid UTF-8 but not ASCII, checks
// that the extra base64 fields stay away when they are not needed.
void TestHeadlessCount::nonUtf8NamesRoundTrip()
{
    QFETCH(bool, fromSettings);
    QTemporaryDir dir;
    // A lone 0xE9 is é in Latin-1 but no complete character in UTF-8. That is the same byte as the
    // octal 351 that printf writes in the other row.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
    // Besides its two bytes that are not UTF-8, this text has quotes, which the settings file must
    // double, and a backslash, which JSON must escape. It should come back unchanged through both.
    const QByteArray description = "d\xe9j\xe0 \"vu\"\\";
    const QByteArray utf8Folder = QFile::encodeName(dir.path()) + "/na\xc3\xafve";
    // Made with mkdir and not QDir, because a QString cannot be relied on to carry the byte 0xE9
    // to the system unchanged.
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    // QTemporaryDir cannot name it to remove it.
    const auto removeFolder = qScopeGuard([&] {
        ::unlink((folder + "/inside").constData());
        ::rmdir(folder.constData());
    });
    QVERIFY(MadeTree::WrittenFile(folder + "/inside", 2500));
    QVERIFY(::mkdir(utf8Folder.constData(), 0755) == 0);

    Result result;
    if (fromSettings) {
        const QString settings = dir.filePath(QStringLiteral("list.ini"));
        QVERIFY(WriteSettings(settings, {{folder, description}, {utf8Folder, "plain"}}));
        // Here the odd bytes travel inside the settings file and the arguments stay plain text, so
        // the program can be started directly.
        result = Bytetally({QStringLiteral("--count"), QStringLiteral("--json"),
                            QStringLiteral("--settings"), settings});
    } else {
        // The bytes go through the shell: a QString argument cannot carry them.
        result =
            Run(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec \"$0\" --count --json \"$1/$(printf 'caf\\351')\" \"$2\""),
                 QStringLiteral(BYTETALLY_PROGRAM), dir.path(), QFile::decodeName(utf8Folder)});
    }
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    // fromUtf8 puts U+FFFD in the place of bytes it cannot decode, which takes three bytes when
    // written again. Output with a raw 0xE9 would therefore differ from its own round trip, and
    // output that comes back equal is valid UTF-8.
    QVERIFY2(QString::fromUtf8(result.out).toUtf8() == result.out, "the output is not UTF-8");

    QString error;
    const QList<QJsonObject> objects = JsonLines(result.out, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(objects.size(), 2);
    const QJsonObject& odd = objects[0];
    // The exact bytes are in path_base64. "path" beside it is for reading only: its odd byte has
    // become U+FFFD, so it no longer names the folder.
    QCOMPARE(QByteArray::fromBase64(odd.value(QLatin1String("path_base64")).toString().toLatin1()),
             folder);
    QCOMPARE(odd.value(QLatin1String("path")).toString(),
             dir.path() + QStringLiteral("/caf") + QChar(0xFFFD));
    // An argument has no saved description, so its text begins with the folder's own last name and
    // goes on with the volume. That is why startsWith is used below.
    const QByteArray oddDescription = fromSettings ? description : "caf\xe9";
    QVERIFY(odd.contains(QLatin1String("description_base64")));
    QVERIFY(
        QByteArray::fromBase64(odd.value(QLatin1String("description_base64")).toString().toLatin1())
            .startsWith(oddDescription));
    // The size of the file inside shows that the folder was opened by its real bytes and not by
    // the replaced name.
    QCOMPARE(odd.value(QLatin1String("bytes")).toInteger(), 2500);

    const QJsonObject& plain = objects[1];
    QCOMPARE(plain.value(QLatin1String("path")).toString(), QFile::decodeName(utf8Folder));
    QVERIFY(!plain.contains(QLatin1String("path_base64")));
    QVERIFY(!plain.contains(QLatin1String("description_base64")));
}

// Each row is a name and the text the table must print for it. A byte of a control character
// becomes a backslash, x and two capital hex digits, so the single byte 0x1B takes up four
// characters.
void TestHeadlessCount::tableEscapesControls_data()
{
    // The folder's last name, and as the table shows it.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("C0: escape") << QByteArray("a\x1b[2Jb") << QByteArray("a\\x1B[2Jb");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a\\x7F");
    // The literal is split after \x9b because a hex escape takes every hex digit that follows it:
    // written in one piece, the "2" would become part of the escape. U+009B is the two bytes C2 9B
    // in UTF-8, and both are shown escaped.
    QTest::newRow("C1: CSI") << QByteArray("a\xc2\x9b"
                                           "2Jb")
                             << QByteArray("a\\xC2\\x9B2Jb");
    // The C1 controls run from U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F. The row
    // takes both ends of the range and one from the middle; the no-break space below, C2 A0, is
    // the first character past it.
    QTest::newRow("C1: first, NEL, last")
        << QByteArray("\xc2\x80\xc2\x85\xc2\x9f") << QByteArray("\\xC2\\x80\\xC2\\x85\\xC2\\x9F");
    // Not UTF-8: a byte that an 8-bit terminal takes as CSI.
    QTest::newRow("lone CSI byte") << QByteArray("a\x9b"
                                                 "2J")
                                   << QByteArray("a\\x9B2J");
    // Text, not a control: shown as it is.
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0z") << QByteArray("a\xc2\xa0z");
}

// Puts the name into both free texts of a row, the description and the path, and then searches the
// whole output for controls, so that a leak in any other column would fail too.
void TestHeadlessCount::tableEscapesControls()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + '/' + name;
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    // QTemporaryDir cannot always name it to remove it.
    const auto removeFolder = qScopeGuard([&] { ::rmdir(folder.constData()); });
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    // The same name follows "d " in the description, as the two columns could be escaped by
    // different code.
    QVERIFY(WriteSettings(settings, {{folder, "d " + name}}));

    const Result result =
        Bytetally({QStringLiteral("--count"), QStringLiteral("--settings"), settings});
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    const QByteArray line = TableLine(result.out, root + '/' + shown);
    QVERIFY2(!line.isEmpty(), result.out.constData());
    // The description opens the line, and a blank right after it shows that nothing of the name
    // was left behind it.
    QVERIFY2(line.startsWith("d " + shown + ' '), line.constData());
    // No control reaches the terminal, in 7 or 8 bits.
    QVERIFY2(QString::fromUtf8(result.out).toUtf8() == result.out, "the output is not UTF-8");
    for (const char c : result.out) {
        // char may be signed, in which case bytes from 0x80 up would be negative and fail the test
        // against 0x20. As uchar they pass, as they should: the no-break space is allowed. Newline
        // is the only control let through, since it ends each line.
        const auto byte = uchar(c);
        QVERIFY2(byte == '\n' || (byte >= 0x20 && byte != 0x7F), line.constData());
    }
    // The loop above cannot see a C1 control written as UTF-8, because C2 and 9B are each above
    // 0x20. Only the decoded text shows it as one character from U+0080 to U+009F.
    QVERIFY2(!QString::fromUtf8(result.out)
                  .contains(QRegularExpression(QStringLiteral("[\\x{80}-\\x{9f}]"))),
             line.constData());
}

// The first folder can be read in every row; `second` says what the other one is and, except for
// the long name, is also its name on disk. Status 1 means that at least one folder was not counted
// in full. A folder read in part still has the JSON status "ok", and only unreadable_folders and
// the mark in the table tell it from a full count.
void TestHeadlessCount::exitStatus_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("jsonStatus");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QString>("tableMark");
    QTest::newRow("all counted") << "fine" << 0 << "ok" << 0 << "";
    QTest::newRow("one missing") << "missing" << 1 << "not_found" << 0 << "Not found!";
    QTest::newRow("one is a file") << "file" << 1 << "not_a_folder" << 0 << "Not a folder!";
    QTest::newRow("one cannot be opened") << "locked" << 1 << "no_access" << 0 << "No access!";
    QTest::newRow("one has a name too long")
        << "long name" << 1 << "name_too_long" << 0 << "Name too long!";
    QTest::newRow("one read in part")
        << "partial" << 1 << "ok" << 1 << "(partial: 1 folder not read)";
}

// Makes the pair of folders for a row, runs the program once for JSON and once for the table, and
// asks that both agree on the exit status and that the bad folder takes nothing from the good one.
void TestHeadlessCount::exitStatus()
{
    QFETCH(QString, second);
    QFETCH(int, status);
    QFETCH(QString, jsonStatus);
    QFETCH(int, unreadable);
    QFETCH(QString, tableMark);
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Qt's permission flags hold one hex digit
    // each for owner, user, group and others, so 0x7777 opens it to all of them, and the
    // unprivileged user can make the fixture inside.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = QFile::encodeName(dir.path());

    // Permission bits bind only an unprivileged user, so the fixture is made
    // and counted as one.
    const QString failure = RunUnprivileged([&]() -> QString {
        // The steps in this lambda report a failure by returning a text. QVERIFY leaves a function
        // with a bare return, which does not fit a lambda that returns a QString; the text is
        // checked with QVERIFY2 after it.
        const QByteArray good = root + "/good";
        const bool longName = second == QLatin1String("long name");
        // NAME_MAX is the longest single name the system takes, so one more character is the
        // shortest name it refuses. Nothing is made under it, because mkdir would fail for the
        // same reason.
        const QByteArray other =
            root + '/' + (longName ? QByteArray(NAME_MAX + 1, 'n') : second.toUtf8());
        if (::mkdir(good.constData(), 0755) != 0 || !MadeTree::WrittenFile(good + "/file", 100))
            return QStringLiteral("cannot make the fixture");
        if (second == QLatin1String("file") && !MadeTree::WrittenFile(other, 10))
            return QStringLiteral("cannot write the file");
        // Leaves the rows "fine", "locked" and "partial", which need a real folder. A missing one
        // must stay missing, and the file was written just above under the same name.
        if (second != QLatin1String("missing") && second != QLatin1String("file") && !longName &&
            ::mkdir(other.constData(), 0755) != 0)
            return QStringLiteral("cannot make the second folder");
        if (second == QLatin1String("fine") && !MadeTree::WrittenFile(other + "/file", 10))
            return QStringLiteral("cannot write");
        if (second == QLatin1String("locked") && ::chmod(other.constData(), 0) != 0)
            return QStringLiteral("chmod failed");
        // The file inside "closed" is written before the mode goes to 0, as it could not be made
        // afterwards. Its 1000 bytes must not appear: the count is the 10 bytes that could be
        // read, with one unreadable folder.
        if (second == QLatin1String("partial") &&
            (!MadeTree::WrittenFile(other + "/file", 10) ||
             ::mkdir((other + "/closed").constData(), 0755) ||
             !MadeTree::WrittenFile(other + "/closed/hidden", 1000) ||
             ::chmod((other + "/closed").constData(), 0) != 0))
            return QStringLiteral("cannot make the partial tree");

        const QStringList folders{QFile::decodeName(good), QFile::decodeName(other)};
        const Result json =
            Bytetally(QStringList{QStringLiteral("--count"), QStringLiteral("--json")} + folders);
        const Result table = Bytetally(QStringList{QStringLiteral("--count")} + folders);
        // One exit status holds for both outputs, so a script may switch between them without
        // changing how it checks the result.
        for (const Result* result : {&json, &table}) {
            if (!result->failure.isEmpty())
                return result->failure;
            if (result->status != status)
                return QStringLiteral("exit status %1, not %2").arg(result->status).arg(status);
        }
        QString error;
        const QList<QJsonObject> objects = JsonLines(json.out, error);
        if (!error.isEmpty())
            return error;
        if (objects.size() != 2)
            return QStringLiteral("%1 JSON lines").arg(objects.size());
        // The good folder comes first and must have its 100 bytes whatever is wrong with the
        // second: a bad folder does not end the run.
        if (objects[0].value(QLatin1String("status")).toString() != QLatin1String("ok") ||
            objects[0].value(QLatin1String("bytes")).toInteger() != 100)
            return QStringLiteral("the readable folder: ") + QString::fromUtf8(json.out);
        const QJsonObject& object = objects[1];
        if (object.value(QLatin1String("status")).toString() != jsonStatus ||
            object.value(QLatin1String("unreadable_folders")).toInteger() != unreadable)
            return QStringLiteral("the second folder: ") + QString::fromUtf8(json.out);
        if (second == QLatin1String("partial") &&
            object.value(QLatin1String("bytes")).toInteger() != 10)
            return QStringLiteral("the partial count: ") + QString::fromUtf8(json.out);

        if (!TableLine(table.out, good).contains("100"))
            return QStringLiteral("the table lacks the readable folder: ") +
                   QString::fromUtf8(table.out);
        // Only the table names the trouble in words. A row with no mark must have no "(" either,
        // so a full count cannot be printed as partial.
        const QByteArray line = TableLine(table.out, other);
        if (line.isEmpty() || (!tableMark.isEmpty() && !line.contains(tableMark.toUtf8())) ||
            (tableMark.isEmpty() && line.contains('(')))
            return QStringLiteral("the table's line: ") + QString::fromUtf8(table.out);
        ::chmod(other.constData(), 0755);
        ::chmod((other + "/closed").constData(), 0755);
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// "not_found" also covers a path that exists but cannot be reached. That differs from the "locked"
// row of exitStatus, where the folder itself can be looked up but not opened and the answer is
// "no_access".
void TestHeadlessCount::listedPathNoFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("jsonStatus");
    QTest::newRow("a missing path") << "missing"
                                    << "not_found";
    QTest::newRow("a file") << "file"
                            << "not_a_folder";
    QTest::newRow("a link to a file") << "link to a file"
                                      << "not_a_folder";
    QTest::newRow("a dangling link") << "dangling link"
                                     << "not_found";
    QTest::newRow("below a folder that cannot be searched") << "unsearchable parent"
                                                            << "not_found";
    QTest::newRow("a name longer than the system takes") << "long name"
                                                         << "name_too_long";
}

// A settings file may list any path, as the command line may: what names
// nothing that can be looked up is not found, a file is not a folder.
void TestHeadlessCount::listedPathNoFolder()
{
    // Each kind changes only what `other` leads to. The first folder is the same good one in every
    // row, so the expected exit status is 1 throughout and the JSON status of the second line
    // tells the kinds apart.
    QFETCH(QString, kind);
    QFETCH(QString, jsonStatus);
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = QFile::encodeName(dir.path());

    // Permission bits bind only an unprivileged user.
    const QString failure = RunUnprivileged([&]() -> QString {
        const QByteArray good = root + "/good";
        // Not const, as two kinds point it somewhere else further down: at a name that is too
        // long, or at a folder inside the closed one. For "a missing path" nothing is made at all.
        QByteArray other = root + "/other";
        if (::mkdir(good.constData(), 0755) != 0 || !MadeTree::WrittenFile(good + "/file", 100))
            return QStringLiteral("cannot make the fixture");
        if (kind == QLatin1String("file") && !MadeTree::WrittenFile(other, 10))
            return QStringLiteral("cannot write the file");
        // The target is relative to the link's own folder, so it leads to root/target. The link
        // can be followed, and what it reaches is a file, hence "not_a_folder" where the dangling
        // link gives "not_found".
        if (kind == QLatin1String("link to a file") &&
            (!MadeTree::WrittenFile(root + "/target", 10) ||
             ::symlink("target", other.constData()) != 0))
            return QStringLiteral("cannot make the link");
        if (kind == QLatin1String("dangling link") && ::symlink("nowhere", other.constData()) != 0)
            return QStringLiteral("cannot make the link");
        if (kind == QLatin1String("long name"))
            other = root + '/' + QByteArray(NAME_MAX + 1, 'n');
        // Mode 0600 lets the owner list the folder but not pass through it, since the search bit
        // is off. "inside" is there, yet looking it up fails. The contents have to be made before
        // the mode is set.
        if (kind == QLatin1String("unsearchable parent")) {
            if (::mkdir(other.constData(), 0755) != 0 ||
                ::mkdir((other + "/inside").constData(), 0755) != 0 ||
                !MadeTree::WrittenFile(other + "/inside/file", 10) ||
                ::chmod(other.constData(), 0600) != 0)
                return QStringLiteral("cannot make the closed folder");
            other += "/inside";
        }
        const QString settings = QFile::decodeName(root + "/list.ini");
        if (!WriteSettings(settings, {{good, "good"}, {other, "other"}}))
            return QStringLiteral("cannot write the list");

        // Right after the run the mode of root/other is given back, ahead of any check that may
        // return. The path is spelled out there because for "unsearchable parent" `other` names
        // the folder inside by then.
        const Result result = Bytetally({QStringLiteral("--count"), QStringLiteral("--json"),
                                         QStringLiteral("--settings"), settings});
        ::chmod((root + "/other").constData(), 0755);
        if (!result.failure.isEmpty())
            return result.failure;
        if (result.status != 1)
            return QStringLiteral("exit status %1, not 1").arg(result.status);
        QString error;
        const QList<QJsonObject> objects = JsonLines(result.out, error);
        if (!error.isEmpty())
            return error;
        if (objects.size() != 2 ||
            objects[0].value(QLatin1String("status")).toString() != QLatin1String("ok") ||
            objects[0].value(QLatin1String("bytes")).toInteger() != 100 ||
            objects[1].value(QLatin1String("status")).toString() != jsonStatus)
            return QString::fromUtf8(result.out);
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// A null `settings` means that --settings is not given at all, which is not the same as naming a
// file that does not exist. `history` is the word after --history, and an empty one leaves the
// option out.
void TestHeadlessCount::nothingToCount_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("emptyList");
    // --history on|off, and whether a history is kept before.
    QTest::addColumn<QString>("history");
    QTest::addColumn<bool>("kept");
    QTest::newRow("no settings file in the current folder") << QString() << false << "" << false;
    QTest::newRow("--settings names no file") << "none.ini" << false << "" << false;
    QTest::newRow("a list with no watches") << "empty.ini" << true << "" << false;
    // Status 2 means nothing was written: the history is not switched.
    QTest::newRow("no settings file, --history on") << QString() << false << "on" << false;
    QTest::newRow("--settings names no file, --history on") << "none.ini" << false << "on" << false;
    QTest::newRow("a list with no watches, --history on") << "empty.ini" << true << "on" << false;
    // The one row that has a history beforehand: switching it off would move its file, and the
    // list of names taken before the run would no longer match.
    QTest::newRow("a list with no watches, --history off") << "empty.ini" << true << "off" << true;
}

// Every row must end with status 2, one line on standard error, no output and an unchanged folder.
// Status 2 is kept apart from 1, which tells of folders that were tried and not counted in full.
void TestHeadlessCount::nothingToCount()
{
    QFETCH(QString, settings);
    QFETCH(bool, emptyList);
    QFETCH(QString, history);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    if (emptyList)
        QVERIFY(WriteSettings(dir.filePath(settings), {}));
    if (kept) {
        // The store lives only in this block, so the test no longer has the history open when the
        // program runs. A refusal then comes from the empty list and not from a history in use,
        // which historyOffRefused tests.
        HistoryStore store(HistoryStore::PathBeside(dir.filePath(settings)));
        QVERIFY(store.Start());
    }
    // Taken after the list and the history are made, so both are expected to be there, under the
    // same names, when the run is over.
    const QStringList before = Names(QDir(dir.path()));

    QStringList arguments{QStringLiteral("--count")};
    if (!history.isEmpty())
        arguments << QStringLiteral("--history") << history;
    if (!settings.isEmpty())
        arguments << QStringLiteral("--settings") << dir.filePath(settings);
    // The program runs inside the empty temporary folder. Without --settings it looks for a list
    // where it is started, and a list lying in the test's own folder would otherwise be counted.
    const Result result = Bytetally(arguments, dir.path());
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith("bytetally: ") && result.err.count('\n') == 1,
             result.err.constData());
    // Above all it did not count "/" as the window would, and made nothing.
    QCOMPARE(Names(QDir(dir.path())), before);
}

// A settings file that is a link to a missing file is no list to count, and
// the message says where the link leads.
void TestHeadlessCount::danglingSettingsLinkIsNamed()
{
    // The folder "gone" does not exist either, so the program could not make the target without
    // making a folder first. The last check shows that it did not write through the link.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("list.ini"));
    const QString target = dir.filePath(QStringLiteral("gone/list.ini"));
    QVERIFY(QFile::link(target, link));

    const Result result =
        Bytetally({QStringLiteral("--count"), QStringLiteral("--settings"), link});
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 2);
    // The whole message is compared. Both paths go to one arg() call, which fills %1 and %2 in a
    // single pass; with two calls in a row, a "%2" inside the first path would be replaced too.
    QCOMPARE(QString::fromLocal8Bit(result.err),
             QStringLiteral("bytetally: nothing to count: no folders given, and the settings file "
                            "%1 is a link to %2, which is missing.\n")
                 .arg(link, target));
    QVERIFY(!QFile::exists(target));
}

// Both kinds of enumeration with both sources of the path, four rows, because each way could hand
// the long path to the system in one piece on its own.
void TestHeadlessCount::pathLongerThanTheSystemTakesIsCounted_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::addColumn<bool>("listed");
    for (const char* enumeration : {"single", "parallel"}) {
        QTest::addRow("%s, folder argument", enumeration) << enumeration << false;
        QTest::addRow("%s, listed in the settings file", enumeration) << enumeration << true;
    }
}

// A folder whose path is longer than PATH_MAX is counted as any other, by
// the walk and by the disk-space figure, as du counts it.
void TestHeadlessCount::pathLongerThanTheSystemTakesIsCounted()
{
    QFETCH(QString, enumeration);
    QFETCH(bool, listed);
    // The fixture makes the folder and owns it, along with the temporary folder that also holds
    // the list and the output. It has to live until the end of the test, as `folder` is only a
    // reference into it.
    LongPathFixture chain;
    QVERIFY(chain.Make());
    const QByteArray& folder = chain.folder;
    // Without this check the test could pass on a shorter path and show nothing about the limit,
    // should the fixture or the system's PATH_MAX change.
    QVERIFY(folder.size() > PATH_MAX);

    const QString prometheus = chain.dir.filePath(QStringLiteral("out.prom"));
    QStringList arguments{QStringLiteral("--count"), QStringLiteral("--json"),
                          QStringLiteral("--prometheus"), prometheus,
                          QStringLiteral("--prometheus-compat")};
    if (listed) {
        const QString settings = chain.dir.filePath(QStringLiteral("list.ini"));
        QVERIFY(WriteSettings(settings, {{folder, "Deep"}}));
        arguments << QStringLiteral("--settings") << settings;
    } else {
        arguments << QFile::decodeName(folder);
    }
    QProcessEnvironment environment = WithoutDisplay();
    // Chosen through the environment and not by an option, so the arguments are the same for both
    // enumerations and only the walk differs.
    environment.insert(QStringLiteral("BYTETALLY_ENUMERATION"), enumeration);
    const Result result = Run(QStringLiteral(BYTETALLY_PROGRAM), arguments, {}, environment);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QVERIFY2(result.status == 0, result.err.constData());
    QString error;
    const QList<QJsonObject> objects = JsonLines(result.out, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects[0].value(QLatin1String("status")).toString(), QStringLiteral("ok"));
    // A folder argument is described as a dropped folder is, with its volume.
    QCOMPARE(objects[0].value(QLatin1String("description")).toString().toUtf8(),
             listed ? QByteArray("Deep")
                    : chain.name + " on " +
                          FileSystem::MountPointOf(QFile::encodeName(chain.dir.path())));
    // What the fixture puts at the end of the chain. The walk starts at the long path itself, so
    // the many folders above it are not among the 4 entries.
    QCOMPARE(objects[0].value(QLatin1String("bytes")).toInteger(), 7000);
    QCOMPARE(objects[0].value(QLatin1String("entries")).toInteger(), 4);
    QFile file(prometheus);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The folders' own blocks at least: the walk of the disk space got in.
    const QRegularExpression used(
        QStringLiteral(R"(\nnode_directory_size_bytes\{[^\n]*\} (\d+)\n)"));
    // The pattern takes a whole line: the newline before the name keeps it from matching a comment
    // line that only mentions the metric, and [^\n]* holds the labels to the same line as the
    // number.
    const QRegularExpressionMatch match = used.match(QString::fromUtf8(text));
    QVERIFY2(match.hasMatch(), text.constData());
    QVERIFY(match.captured(1).toLongLong() > 0);
}

// The two commands fail with different statuses. With --prometheus a count has been made and only
// its file is missing, which has a status of its own; an export has nothing else to show and ends
// with 1.
void TestHeadlessCount::writePastTheFileSizeLimitFails_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::newRow("the Prometheus file") << "--prometheus" << 3;
    QTest::newRow("the history export") << "--export-history" << 1;
}

// Under a limit on file sizes (ulimit -f) a write that passes it is a failed
// write, told with the file's name, which leaves the old file whole; the
// program is not ended by the signal the system sends.
void TestHeadlessCount::writePastTheFileSizeLimitFails()
{
    // Runs the same command twice, first without a limit to show that the output is large enough
    // to hit it, then under the limit with an old file in the way.
    QFETCH(QString, command);
    QFETCH(int, status);
    // In KiB: room for the history's shared-memory index (32 KiB), which
    // reading it writes, and far less than the file.
    constexpr int LimitKib = 64;
    QTemporaryDir dir;
    // A thousand watches with long names and descriptions, so that either output passes the limit
    // by far. The folders are really made, because a missing one would turn the status of the
    // first run into 1.
    QList<QPair<QByteArray, QByteArray>> watches;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray folder =
            QFile::encodeName(dir.path()) + "/a-folder-with-a-long-name-" + QByteArray::number(i);
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        watches.append(
            {folder, "a watch with a description of some length " + QByteArray::number(i)});
    }
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    QVERIFY(WriteSettings(settings, watches));
    const QString output = dir.filePath(QStringLiteral("out"));
    // --prometheus writes at the end of a count, so it needs --count with it, whereas
    // --export-history is a command by itself and reads what earlier counts left.
    const QStringList arguments =
        command == QLatin1String("--prometheus")
            ? QStringList{QStringLiteral("--count"), QStringLiteral("--settings"), settings,
                          command, output}
            : QStringList{command, output, QStringLiteral("--settings"), settings};
    // The export needs rows to write, and this count under a history that has just been switched
    // on supplies one for each watch.
    if (command == QLatin1String("--export-history"))
        QCOMPARE(Bytetally({QStringLiteral("--history"), QStringLiteral("on"),
                            QStringLiteral("--count"), QStringLiteral("--settings"), settings})
                     .status,
                 0);
    // Without a limit the file is well over what the limit lets through.
    Result result = Bytetally(arguments);
    QCOMPARE(result.status, 0);
    // More than 131072 bytes against a limit of 65536, so the limited run must fail in the middle
    // of writing and not by a few bytes at the end.
    QVERIFY(QFileInfo(output).size() > 2 * LimitKib * 1024);
    // A short text in the place of the first output. If the program wrote straight into the file,
    // the failed run would leave it cut or replaced.
    const QByteArray old = "the old file\n";
    {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(old), old.size());
    }

    // bash and not sh, because the unit of ulimit -f is 1024 bytes in bash and 512 in some other
    // shells. The word after the script becomes $0, the program, and the rest "$@". exec puts the
    // program in the shell's place, with the limit still in force and its own exit status.
    result = Run(QStringLiteral("bash"),
                 QStringList{QStringLiteral("-c"),
                             QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(LimitKib),
                             QStringLiteral(BYTETALLY_PROGRAM)} +
                     arguments);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, status);
    // "File too large" is the system's text for EFBIG. It reaches the program only if SIGXFSZ,
    // which would end it by default, is not left to do so.
    QVERIFY2(result.err.contains(QFile::encodeName(output) + ": File too large\n"),
             result.err.constData());
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // Also catches a temporary file left behind with a name made from the output's: no other name
    // in this folder contains "out".
    QCOMPARE(Names(QDir(dir.path())).filter(QStringLiteral("out")),
             QStringList{QStringLiteral("out")});
}

void TestHeadlessCount::spaceOnDiskAndPatternsInEveryOutput_data()
{
    // The files come to 1000 + 5000 + 7000 + 300 + 20 = 13320 bytes, with the hard link counted
    // once. Leaving out node_modules takes away 5000 and gives 8320; leaving out *.iso as well
    // takes away 7300 more and gives 1020.
    QTest::addColumn<QStringList>("patterns");
    // The patterns the count applies, as --json lists them.
    QTest::addColumn<QStringList>("applied");
    QTest::addColumn<qint64>("bytes");
    // The same patterns as du's --exclude takes them, for the disk space.
    QTest::addColumn<QStringList>("duExcludes");
    QTest::newRow("no pattern") << QStringList() << QStringList() << qint64(13320) << QStringList();
    QTest::newRow("a folder's name") << QStringList{"node_modules"} << QStringList{"node_modules"}
                                     << qint64(8320) << QStringList{"node_modules"};
    QTest::newRow("a name and a glob")
        << QStringList{"node_modules", "*.iso"} << QStringList{"node_modules", "*.iso"}
        << qint64(1020) << QStringList{"node_modules", "*.iso"};
    // No folder's name ends in .iso: nothing is left out.
    QTest::newRow("folders only") << QStringList{"*.iso/"} << QStringList{"*.iso/"} << qint64(13320)
                                  << QStringList();
    // A pattern that names nothing is not applied, nor listed.
    QTest::newRow("a bare slash") << QStringList{"/"} << QStringList() << qint64(13320)
                                  << QStringList();
}

// The JSON line and the Prometheus file carry the space the tree takes on
// disk, as du gives it, and the patterns the count left out; the
// compatible figure is the same count's, not a walk of its own.
void TestHeadlessCount::spaceOnDiskAndPatternsInEveryOutput()
{
    // One tree, three sources that must agree: the JSON line, the Prometheus file, and du for the
    // space on disk. The byte total has no du figure to compare with, so the rows state it.
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, applied);
    QFETCH(qint64, bytes);
    QFETCH(QStringList, duExcludes);
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    // The empty string makes the tree's own folder, so it has to come first, and each parent
    // before its children.
    for (const char* folder : {"", "/keep", "/node_modules", "/node_modules/pkg", "/sub"})
        QVERIFY(::mkdir((tree + folder).constData(), 0755) == 0);
    for (const auto& [name, size] : {std::pair{"/keep/a", 1000},
                                     {"/node_modules/pkg/x", 5000},
                                     {"/disk.iso", 7000},
                                     {"/sub/other.iso", 300},
                                     {"/sub/b", 20}})
        QVERIFY(MadeTree::WrittenFile(tree + name, size));
    // Counted once, by both figures.
    QVERIFY(::link((tree + "/keep/a").constData(), (tree + "/sub/a-again").constData()) == 0);

    const QString prometheus = dir.filePath(QStringLiteral("out.prom"));
    QStringList arguments{QStringLiteral("--count"), QStringLiteral("--json"),
                          QStringLiteral("--prometheus"), prometheus,
                          QStringLiteral("--prometheus-compat")};
    for (const QString& pattern : patterns)
        arguments << QStringLiteral("--exclude") << pattern;
    arguments << QFile::decodeName(tree);
    const Result result = Bytetally(arguments);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QVERIFY2(result.status == 0, result.err.constData());

    // -s gives a single line for the whole tree, -B1 gives it in bytes, and -x stays on one volume
    // as the program does. The allocated size depends on the file system, so it is measured here
    // and not written into the rows.
    QStringList duArguments{QStringLiteral("-s"), QStringLiteral("-B1"), QStringLiteral("-x")};
    for (const QString& pattern : duExcludes)
        duArguments << QStringLiteral("--exclude=") + pattern;
    const Result du = Run(QStringLiteral("du"), duArguments << QFile::decodeName(tree));
    QVERIFY2(du.failure.isEmpty() && du.status == 0, du.err.constData());
    // du prints the number, a tab and the path. value(0) and toLongLong give 0 for output of any
    // other form, which the next check refuses.
    const qint64 allocated = du.out.split('\t').value(0).toLongLong();
    QVERIFY(allocated > 0);

    QString error;
    const QList<QJsonObject> objects = JsonLines(result.out, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(objects.size(), 1);
    QStringList listed;
    const QJsonValue exclusions = objects[0].value(QLatin1String("exclusions"));
    // toArray() on a missing key gives an empty array, which would pass the rows where no pattern
    // is applied. The check for an array asks that the key is there even then.
    QVERIFY2(exclusions.isArray(), result.out.constData());
    for (const QJsonValue& pattern : exclusions.toArray())
        listed << pattern.toString();
    QCOMPARE(listed, applied);
    QCOMPARE(objects[0].value(QLatin1String("bytes")).toInteger(), bytes);
    QCOMPARE(objects[0].value(QLatin1String("allocated_bytes")).toInteger(), allocated);

    QFile file(prometheus);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Gives the figure of a metric that has one labelled line, or -1 when there is none. The sizes
    // compared with it are positive, so a metric left out of the file fails the comparison.
    const auto figure = [&](const QString& name) {
        const QRegularExpression line(QStringLiteral("\n") + name +
                                      QStringLiteral(R"(\{[^\n]*\} (\d+)\n)"));
        const QRegularExpressionMatch match = line.match(text);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    // The size and the space on disk are two metrics. The compatible one, under its other name,
    // must equal the second of them and not the first.
    QCOMPARE(figure(QStringLiteral("bytetally_folder_size_bytes")), bytes);
    QCOMPARE(figure(QStringLiteral("bytetally_folder_allocated_bytes")), allocated);
    QCOMPARE(figure(QStringLiteral("node_directory_size_bytes")), allocated);
}

// A list's watches are counted with the patterns the window saved for each,
// and --json says which.
void TestHeadlessCount::listWatchesKeepTheirSavedPatterns()
{
    // Two trees alike, and options saved for the first only. The first keeps 30 bytes, as cache/
    // takes out 5000 and *.iso 700; the second keeps all 5730. Patterns applied to the wrong
    // watch, or to both, would show at once.
    QTemporaryDir dir;
    const QByteArray first = QFile::encodeName(dir.path()) + "/first";
    const QByteArray second = QFile::encodeName(dir.path()) + "/second";
    for (const QByteArray& tree : {first, second}) {
        QVERIFY(::mkdir(tree.constData(), 0755) == 0);
        QVERIFY(::mkdir((tree + "/cache").constData(), 0755) == 0);
        QVERIFY(MadeTree::WrittenFile(tree + "/cache/big", 5000));
        QVERIFY(MadeTree::WrittenFile(tree + "/disk.iso", 700));
        QVERIFY(MadeTree::WrittenFile(tree + "/kept", 30));
    }
    const QString settings = dir.filePath(QStringLiteral("Bytetall.ini"));
    QVERIFY(WriteSettings(settings, {{first, "First"}, {second, "Second"}}));
    WatchOptionsFile options(WatchOptionsFile::PathBeside(settings));
    // Saved through the class the window uses, under the folder's path in bytes, so the test
    // depends on what the program reads back and not on the layout of the file.
    options.Save(first, WatchOptions({"cache/", "*.iso"}));

    const Result result = Bytetally({QStringLiteral("--count"), QStringLiteral("--json"),
                                     QStringLiteral("--settings"), settings});
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QVERIFY2(result.status == 0, result.err.constData());
    QString error;
    const QList<QJsonObject> objects = JsonLines(result.out, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0].value(QLatin1String("bytes")).toInteger(), 30);
    QCOMPARE(objects[0].value(QLatin1String("exclusions")).toArray(),
             QJsonArray({QStringLiteral("cache/"), QStringLiteral("*.iso")}));
    QCOMPARE(objects[1].value(QLatin1String("bytes")).toInteger(), 5730);
    QCOMPARE(objects[1].value(QLatin1String("exclusions")).toArray(), QJsonArray());
}

// Options that cannot be read leave no count that looks like the window's:
// the file is named, nothing is counted, and the file stays as it was.
void TestHeadlessCount::malformedOptionsFileCountsNothing()
{
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    QVERIFY(::mkdir(tree.constData(), 0755) == 0);
    const QString settings = dir.filePath(QStringLiteral("Bytetall.ini"));
    QVERIFY(WriteSettings(settings, {{tree, "Tree"}}));
    const QString optionsFile = WatchOptionsFile::PathBeside(settings);
    // The section line lacks its closing bracket, so it cannot be told which folder the pattern
    // belongs to.
    const QByteArray malformed = "[" + tree + "\nexclude=cache/\n";
    QFile file(optionsFile);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(malformed) == malformed.size());
    // Closed so that the text is on disk before the program runs, and so that the same QFile can
    // be opened again for reading at the end.
    file.close();

    const Result result = Bytetally({QStringLiteral("--count"), QStringLiteral("--json"),
                                     QStringLiteral("--settings"), settings});
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    // Status 2 is the one for a run that counted nothing. With --json, empty output also means
    // that no line with a wrong total was printed.
    QCOMPARE(result.status, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(QFile::encodeName(optionsFile)), result.err.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), malformed);
}

// Three runs on one folder, whose order matters: a count with no history, one that switches it on,
// and one of a folder argument. The store is opened only after them, and it must hold the second
// run's count and nothing else.
void TestHeadlessCount::countRecordsHistoryWhenOn()
{
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    const QByteArray missing = QFile::encodeName(dir.path()) + "/missing";
    const QByteArray other = QFile::encodeName(dir.path()) + "/other";
    QVERIFY(BuildTree(tree).isEmpty());
    QVERIFY(::mkdir(other.constData(), 0755) == 0);
    const QString settings = dir.filePath(QStringLiteral("Bytetall.ini"));
    // The missing folder makes both counts of the list end with status 1. It is there to show that
    // a watch that failed leaves no sample, while the others of the same run are still recorded.
    QVERIFY(WriteSettings(settings, {{tree, "Tree"}, {missing, "Missing"}}));
    const QString history = HistoryStore::PathBeside(settings);
    const QStringList count{QStringLiteral("--count"), QStringLiteral("--settings"), settings};

    // Without history nothing is recorded, and no file made.
    Result result = Bytetally(count);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 1);
    QVERIFY(!QFile::exists(history));

    result = Bytetally(QStringList{QStringLiteral("--history"), QStringLiteral("on")} + count);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 1);
    QVERIFY(QFile::exists(history));

    // Folder arguments are not the list: their counts are not its history.
    result = Bytetally({QStringLiteral("--count"), QFile::decodeName(other)}, dir.path());
    QCOMPARE(result.status, 0);

    HistoryStore store(history);
    QVERIFY(store.Keeping());
    const QList<HistorySample> samples = store.Samples(tree, {}, {});
    // One sample although the tree was counted twice: the count before the history was switched on
    // is not added later.
    QCOMPARE(samples.size(), 1);
    const auto [total, entries] = FindFigures(tree);
    QCOMPARE(samples[0].Total, total);
    QCOMPARE(qint64(samples[0].Entries), entries);
    QVERIFY(store.Samples(missing, {}, {}).isEmpty());
    // Neither the missing folder nor the folder given as an argument became a watch in the
    // history, and the one that did has its description from the list.
    QCOMPARE(store.Watches().size(), 1);
    QCOMPARE(store.Watches()[0].Description, QByteArray("Tree"));
}

// The status is 0 only when there is a history and the output can be written. A single dash means
// standard output; "./-" leads to a file of that name, which is how such a file can still be asked
// for.
void TestHeadlessCount::exportHistory_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("csvName");
    QTest::addColumn<int>("status");
    QTest::newRow("history kept") << true << "out.csv" << 0;
    QTest::newRow("no history") << false << "out.csv" << 1;
    QTest::newRow("the CSV cannot be written") << true << "no-folder/out.csv" << 1;
    QTest::newRow("history kept, to standard output") << true << "-" << 0;
    QTest::newRow("no history, to standard output") << false << "-" << 1;
    QTest::newRow("a file named -") << true << "./-" << 0;
}

void TestHeadlessCount::exportHistory()
{
    QFETCH(bool, keep);
    QFETCH(QString, csvName);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    QVERIFY(BuildTree(tree).isEmpty());
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    // The comma in the description makes the CSV quote the field, so a plain join of the fields
    // would show up below.
    QVERIFY(WriteSettings(settings, {{tree, "Tree, with a comma"}}));
    if (keep) {
        const Result counted =
            Bytetally({QStringLiteral("--history"), QStringLiteral("on"), QStringLiteral("--count"),
                       QStringLiteral("--settings"), settings});
        QCOMPARE(counted.status, 0);
    }
    // "-" is standard output; any other name is a file, from the folder the
    // program runs in.
    const bool toOutput = csvName == QLatin1String("-");
    // Used only where a file is expected, or expected to be missing. The program gets `csvName` as
    // it stands and has to resolve it from its working folder, which is this same one.
    const QString csv = dir.filePath(csvName);
    const QStringList before = Names(QDir(dir.path()));

    const Result result = Bytetally(
        {QStringLiteral("--export-history"), csvName, QStringLiteral("--settings"), settings},
        dir.path());
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, status);
    if (status != 0 || toOutput) {
        // No file of any name is made.
        QCOMPARE(Names(QDir(dir.path())), before);
    }
    if (status != 0) {
        QCOMPARE(result.out, QByteArray());
        // A failed export says why in exactly one line, with the program's name in front, and puts
        // nothing on standard output that a script could take for an empty table.
        QVERIFY2(result.err.startsWith("bytetally: ") && result.err.count('\n') == 1,
                 result.err.constData());
        QVERIFY(!QFile::exists(csv));
        // Asking for an export does not start a history.
        QCOMPARE(QFile::exists(HistoryStore::PathBeside(settings)), keep);
        return;
    }
    QCOMPARE(result.err, QByteArray());
    // The store's own export is the measure: what the program writes must be the same bytes, with
    // nothing around them, be it to a file or to standard output.
    QByteArray expected;
    {
        HistoryStore store(HistoryStore::PathBeside(settings));
        QBuffer buffer(&expected);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(store.ExportCsv(buffer));
    }
    QByteArray written = result.out;
    if (!toOutput) {
        QCOMPARE(result.out, QByteArray());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    QCOMPARE(written, expected);
    // One count was recorded, so there is its row and one line besides. The row has the quoted
    // description with the total after it, here ,"Tree, with a comma",16442, by find's figure.
    QCOMPARE(written.count("\r\n"), 2);
    QVERIFY(written.contains(",\"Tree, with a comma\"," +
                             QByteArray::number(FindFigures(tree).first) + ','));
}

// Follows a history through off, off again, a refused export, on with an export, and on again.
// `before` is its CSV from the start; the export after it has come back must be the same bytes,
// which shows that no row was lost, changed or added on the way.
void TestHeadlessCount::historyOffKeepsEveryRow()
{
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    QVERIFY(BuildTree(tree).isEmpty());
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    QVERIFY(WriteSettings(settings, {{tree, "Tree"}}));
    const QString live = HistoryStore::PathBeside(settings);
    // Switching off renames the history and deletes nothing. The test depends on this suffix, and
    // so does historyOffRefused.
    const QString off = live + QStringLiteral(".off");
    const QStringList count{QStringLiteral("--count"), QStringLiteral("--settings"), settings};
    const QStringList on{QStringLiteral("--history"), QStringLiteral("on")};
    const QStringList offOption{QStringLiteral("--history"), QStringLiteral("off")};

    QCOMPARE(Bytetally(on + count).status, 0);
    // An older row of another size, so that the history has more than one.
    QByteArray before;
    {
        HistoryStore store(live);
        // A count made by hand: two hours old and 1 byte in total, so it cannot be taken for the
        // one the program has just recorded. Record is followed by Flush so that both samples can
        // be read and exported here.
        WatchCount older;
        older.FolderPath = tree;
        older.Description = "Tree";
        older.Total = 1;
        older.Finished = QDateTime::currentDateTimeUtc().addSecs(-7200);
        store.Record({older});
        store.Flush();
        QCOMPARE(store.Samples(tree, {}, {}).size(), 2);
        QBuffer buffer(&before);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(store.ExportCsv(buffer));
    }

    Result result = Bytetally(offOption + count);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    // One file holds it all: no write-ahead log left behind or carried along.
    QVERIFY(!QFile::exists(live));
    QVERIFY(QFile::exists(off));
    for (const char* suffix : {"-wal", "-shm"}) {
        // SQLite keeps recent writes in -wal beside the database and finds it by the database's
        // name. If the file were renamed alone, rows still in the log would be parted from it, so
        // both names are checked for leftovers.
        QVERIFY(!QFile::exists(live + QLatin1String(suffix)));
        QVERIFY(!QFile::exists(off + QLatin1String(suffix)));
    }
    // Off again changes nothing, and a count with history off records nothing.
    QVERIFY(MadeTree::WrittenFile(tree + "/grown-again", 5));
    // The extra file changed the tree's total by 5 bytes. Had this count been recorded, the export
    // further down would have one row more than `before`.
    QCOMPARE(Bytetally(offOption + count).status, 0);
    QVERIFY(!QFile::exists(live));
    // An export while it is off says where the rows went.
    const QString csv = dir.filePath(QStringLiteral("back.csv"));
    // Without --history on, an export does not bring the history back by itself: it ends with 1
    // and makes no file, and the message names the option that does.
    result = Bytetally(
        {QStringLiteral("--export-history"), csv, QStringLiteral("--settings"), settings});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.err.contains("switched off; --history on brings it back"),
             result.err.constData());
    QVERIFY(!QFile::exists(csv));

    // Both in one run and with no --count, so the history is back before the export reads it and
    // no new sample joins the rows.
    result = Bytetally(on + QStringList{QStringLiteral("--export-history"), csv,
                                        QStringLiteral("--settings"), settings});
    QCOMPARE(result.status, 0);
    QVERIFY(QFile::exists(live));
    QVERIFY(!QFile::exists(off));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // On again, with history on: nothing changes.
    QCOMPARE(Bytetally(on + QStringList{QStringLiteral("--export-history"), csv,
                                        QStringLiteral("--settings"), settings})
                 .status,
             0);
    QVERIFY(!QFile::exists(off));
    HistoryStore store(live);
    QCOMPARE(store.Samples(tree, {}, {}).size(), 2);
}

// Two reasons to refuse: another process is using the file, so it cannot be moved from under it,
// or the name it would be moved to is already taken.
void TestHeadlessCount::historyOffRefused_data()
{
    QTest::addColumn<bool>("inUse");
    QTest::newRow("a window's store has the history open") << true;
    QTest::newRow("an earlier history is switched off") << false;
}

// In both rows the refusal must cost nothing: the live history stays in place with its one sample,
// and what stood in the way stays as it was.
void TestHeadlessCount::historyOffRefused()
{
    QFETCH(bool, inUse);
    QTemporaryDir dir;
    const QByteArray tree = QFile::encodeName(dir.path()) + "/tree";
    QVERIFY(BuildTree(tree).isEmpty());
    const QString settings = dir.filePath(QStringLiteral("list.ini"));
    QVERIFY(WriteSettings(settings, {{tree, "Tree"}}));
    const QString live = HistoryStore::PathBeside(settings);
    const QString off = live + QStringLiteral(".off");
    const QStringList count{QStringLiteral("--count"), QStringLiteral("--settings"), settings};
    QCOMPARE(
        Bytetally(QStringList{QStringLiteral("--history"), QStringLiteral("on")} + count).status,
        0);
    // Plain text and no database, as only its bytes matter: moving the live history over it would
    // replace them.
    const QByteArray earlier = "an earlier history";
    if (!inUse) {
        QFile file(off);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(earlier), earlier.size());
    }
    // As the window holds it: a store that has written a pass.
    std::optional<HistoryStore> store;
    if (inUse) {
        // The optional lets the store outlive this block, so it is still open while the program
        // runs. In the other row it stays empty and nothing holds the history.
        store.emplace(live);
        WatchCount pass;
        pass.FolderPath = "/elsewhere";
        pass.Total = 7;
        store->Record({pass});
        store->Flush();
        QCOMPARE(store->ErrorText(), QString());
    }

    const Result result =
        Bytetally(QStringList{QStringLiteral("--history"), QStringLiteral("off")} + count);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 1);
    // It stops before counting, with one line saying why.
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith("bytetally: ") && result.err.count('\n') == 1,
             result.err.constData());
    QVERIFY(QFile::exists(live));
    if (inUse) {
        QVERIFY(!QFile::exists(off));
        // Still one sample, from the count at the start: the refused run did not add its own. The
        // store the test has held open all along reads it, so its file was not moved away or
        // replaced.
        QCOMPARE(store->Samples(tree, {}, {}).size(), 1);
        QCOMPARE(store->Samples("/elsewhere", {}, {}).size(), 1);
    } else {
        QFile file(off);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
        QCOMPARE(HistoryStore(live).Samples(tree, {}, {}).size(), 1);
    }
}

// The same missing folder gives two statuses, depending on which check comes first for the
// command. Either way one line is printed and nothing is made.
void TestHeadlessCount::historyOnRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    // A history that cannot start ends the run before the export.
    QTest::newRow("--export-history") << "--export-history" << 1;
    // With no settings file there is nothing to count, a usage error found
    // before the history is tried.
    QTest::newRow("--count") << "--count" << 2;
}

void TestHeadlessCount::historyOnRefused()
{
    QFETCH(QString, command);
    QFETCH(int, status);
    QTemporaryDir dir;
    // The folder of the settings file is itself missing, so a history beside it has nowhere to go.
    // The last check shows that the program does not make a folder named with --settings;
    // historyOnMakesUserFolder covers the user's own, which it does make.
    const QString folder = dir.filePath(QStringLiteral("not-there"));
    const QString settings = folder + QStringLiteral("/list.ini");

    QStringList arguments{QStringLiteral("--history"), QStringLiteral("on"), command};
    // The export takes its file name as the next argument, so the name has to be added before
    // --settings.
    if (command == QLatin1String("--export-history"))
        arguments << dir.filePath(QStringLiteral("out.csv"));
    const Result result =
        Bytetally(arguments + QStringList{QStringLiteral("--settings"), settings});
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, status);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out.csv"))));
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith("bytetally: ") && result.err.count('\n') == 1,
             result.err.constData());
    QVERIFY(!QFileInfo::exists(folder));
}

void TestHeadlessCount::historyOnMakesUserFolder()
{
    // The user's own list may not have been saved yet: starting its history
    // makes its folder as the first save would.
    QTemporaryDir dir;
    // XDG_CONFIG_HOME is where the program looks for the user's settings. Pointing it at a folder
    // that does not exist yet starts from nothing and keeps the test away from the real settings
    // of whoever runs it.
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    const QString folder = dir.filePath(QStringLiteral("config/bytetally"));
    const QString csv = dir.filePath(QStringLiteral("history.csv"));

    const Result result = Run(QStringLiteral(BYTETALLY_PROGRAM),
                              {QStringLiteral("--user-settings"), QStringLiteral("--history"),
                               QStringLiteral("on"), QStringLiteral("--export-history"), csv},
                              dir.path(), environment);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Bytetall-history.sqlite")));
    // Open to its owner and to no one else. Qt reports the owner's bits twice, as Owner and as
    // User for the current user, who is the owner here; the mask keeps all four sets, so any right
    // for group or others would fail the comparison.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadUser |
                                                           QFile::WriteUser | QFile::ExeUser);
    // Even a history with no samples exports some text, so an empty file would mean that the
    // export did not run.
    QVERIFY(QFileInfo(csv).size() > 0);
    // Starting the history is not a save of the list.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Bytetall.ini")));
}

void TestHeadlessCount::lowSoftLimitIsRaised_data()
{
    QTest::addColumn<QString>("enumeration");
    QTest::newRow("one thread") << QStringLiteral("single");
    QTest::newRow("parallel") << QStringLiteral("parallel");
}

// Starts the program with room for 64 open files and gives it a tree that needs more at once. It
// can finish only by raising its own soft limit towards the hard one, which the shell leaves
// alone.
void TestHeadlessCount::lowSoftLimitIsRaised()
{
    QFETCH(QString, enumeration);
    constexpr int SoftLimit = 64;
    struct rlimit limit;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    // Below 256, four times the soft limit, a raised limit might still be too small, and a failure
    // would say nothing about whether it was raised. The value for no limit is tested by itself
    // first.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4 * SoftLimit)
        QSKIP("the hard limit on open files is too low to tell a raised soft limit");
    // A chain deeper than the soft limit: both enumerations keep several
    // dozen levels open at once, more than 64 descriptors with the rest.
    QTemporaryDir dir;
    // A chain of 100 folders with a file of 5000 bytes at its end, hence the 101 entries expected
    // below. The guard after it takes the chain down however the test ends.
    QVERIFY(DeepChain::Make(dir.path(), 100, 5000));
    const auto cleanup = qScopeGuard([&] { DeepChain::Remove(dir.path()); });

    QProcessEnvironment environment = WithoutDisplay();
    environment.insert(QStringLiteral("BYTETALLY_ENUMERATION"), enumeration);
    // As a user starts it from a shell whose soft limit is low.
    const Result result = Run(QStringLiteral("bash"),
                              {QStringLiteral("-c"),
                               QStringLiteral("ulimit -Sn %1 && exec \"$0\" \"$@\"").arg(SoftLimit),
                               QStringLiteral(BYTETALLY_PROGRAM), QStringLiteral("--count"),
                               QStringLiteral("--json"), dir.path()},
                              {}, environment);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    // A walk that ran out of descriptors would leave folders unread and end with status 1, so the
    // status is looked at before the figures, with the JSON as the message.
    QVERIFY2(result.status == 0, result.out.constData());
    QString error;
    const QList<QJsonObject> objects = JsonLines(result.out, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects[0].value(QLatin1String("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(objects[0].value(QLatin1String("bytes")).toInteger(), 5000);
    QCOMPARE(objects[0].value(QLatin1String("entries")).toInteger(), 101);
}

// No arguments at all ask for the window, and Bytetally runs without a display. The program has to
// notice that before Qt does, since Qt would end it with a message of its own. Nothing may be left
// in the folder, not even a settings file.
void TestHeadlessCount::windowWithoutDisplaySaysSo()
{
    QTemporaryDir dir;
    const Result result = Bytetally({}, dir.path());
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err,
             QByteArray("bytetally: no display to show the window on; --count counts without "
                        "one.\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Every row ends with a failure, so that there are messages to compare and not only figures. The
// paths are relative and lead to nothing in the empty folder the program runs in.
void TestHeadlessCount::commandLineStaysEnglish_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // The window's own path: a history that cannot start is reported before
    // any window, in English.
    QTest::newRow("window, --history on refused")
        << QStringList{QStringLiteral("--history"), QStringLiteral("on"),
                       QStringLiteral("--settings"), QStringLiteral("not-there/list.ini")}
        << 1;
    QTest::newRow("--count") << QStringList{QStringLiteral("--count"), QStringLiteral("missing")}
                             << 1;
    QTest::newRow("--count --json")
        << QStringList{QStringLiteral("--count"), QStringLiteral("--json"),
                       QStringLiteral("missing")}
        << 1;
}

void TestHeadlessCount::commandLineStaysEnglish()
{
    // Scripts and the manual page read the output: under a German locale it
    // is, byte for byte, what it is under the C locale.
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QTemporaryDir dir;
    QList<Result> results;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // Not WithoutDisplay this time: the first row goes the window's way, and the offscreen
        // platform lets a GUI application start without a screen. The missing display would
        // otherwise be the error reported.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"})
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(locale));
        // LANGUAGE is consulted ahead of the other variables when a translation is chosen, so a
        // value from the user's session could hide the locale set here.
        environment.remove(QStringLiteral("LANGUAGE"));
        results << Run(QStringLiteral(BYTETALLY_PROGRAM), arguments, dir.path(), environment);
        QVERIFY2(results.last().failure.isEmpty(), qPrintable(results.last().failure));
        QCOMPARE(results.last().status, status);
    }
    // Two empty outputs would be equal as well, and would prove nothing about the language.
    QVERIFY(!(results[0].out + results[0].err).isEmpty());
    // The time a count took is the one figure that differs from run to run.
    const auto timeless = [](const QByteArray& out) {
        // Keeps the key and drops the number after it, so "seconds": 0.012 and "seconds": 0.3
        // become the same text. Standard error has no such figure and is compared as it is.
        return QString::fromUtf8(out).replace(
            QRegularExpression(QStringLiteral("(\"seconds\": *)[0-9.]+")), QStringLiteral("\\1"));
    };
    QCOMPARE(timeless(results[1].out), timeless(results[0].out));
    QCOMPARE(results[1].err, results[0].err);
}

// The guiless main makes a QCoreApplication, so the test itself runs without a display too. The
// .moc file has to be included because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestHeadlessCount)
#include "tst_HeadlessCount.moc"
