/*
 * Checks how a window's settings are read from the file and written back, down to single bytes. A
 * reading test writes a file into a temporary working folder, loads it into a FakeWindow, and
 * compares the header values and the watch rows with what a data row expects. A saving test goes
 * the other way and compares bytes, or loads the saved file into a second window. Window values
 * live in the FakeWindow, but the count interval lives in the global State, which init() resets
 * before each run. The failure tests limit the file size, take away permissions or break the
 * device, then check which data survives.
 */
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "settings/SettingsFile.h"
#include "settings/TrimSpaces.h"
#include "support/FakeWindow.h"
#include "support/FileSizeLimit.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <sys/stat.h>

namespace {

// What the header lines set: window top, left, client size, the widths of
// the two visible grid columns, and the count interval.
struct Header
{
    // The defaults are what an untouched window and a fresh ProgramState hold, so a data row names
    // only the values its file changes. Header{.top = 5, .left = 6} therefore also demands that
    // the other five stay as designed.
    int top = 129;
    int left = 249;
    int clientWidth = FakeWindow::DesignClientWidth;
    int clientHeight = FakeWindow::DesignClientHeight;
    int column0 = FakeWindow::DesignColumnWidth;
    int column1 = FakeWindow::DesignColumnWidth;
    int interval = 60;
    // QCOMPARE needs this operator. Being defaulted, it takes in a newly added field by itself,
    // while toString() and HeaderOf() must be extended by hand.
    bool operator==(const Header&) const = default;
};

// QCOMPARE finds this overload through the namespace of Header and prints its result when two
// headers differ. Qt Test releases the text with delete[], so it has to come from qstrdup and not
// point into a temporary.
char* toString(const Header& h)
{
    return qstrdup(QStringLiteral("top %1 left %2 client %3x%4 columns %5/%6 interval %7")
                       .arg(h.top)
                       .arg(h.left)
                       .arg(h.clientWidth)
                       .arg(h.clientHeight)
                       .arg(h.column0)
                       .arg(h.column1)
                       .arg(h.interval)
                       .toUtf8()
                       .constData());
}

// Gathers the values from two places: six from the window and the interval from State. A
// comparison therefore depends on State being reset, not just on a new window.
Header HeaderOf(const FakeWindow& window)
{
    return {.top = window.top,
            .left = window.left,
            .clientWidth = window.clientWidth,
            .clientHeight = window.clientHeight,
            .column0 = window.columns[0],
            .column1 = window.columns[1],
            .interval = State.CountInterval};
}

// Zeros are valid numbers, so these lines do change the header: after reading them, top is 0 and
// no longer 129. Tests use that to see that the header was applied.
const QByteArray TenZeros = QByteArray("0\r\n").repeated(10);

// Ten header lines that change nothing when read (none is a number), so a
// row can put watch lines after them.
const QByteArray TenBlanks = QByteArray("\r\n").repeated(10);

// A bare name without a folder, so it resolves against the current directory. A test has to
// construct its TempCwd before it touches this name.
const QString FileName = QString::fromLatin1(SettingsFile::DefaultFileName);

// The largest widget size Qt allows: no window is larger, or further off.
constexpr int LargestExtent = 16777215;

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data fills
// the table for the slot of the same name without the suffix, which then runs once per row; a
// misspelt pair would leave QFETCH without data.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row. LoadSettings stores the interval in
    // the global State, so without the reset a row that leaves 65535 there would break the next
    // one that expects 60.
    void init() { State = ProgramState{}; }

    void readsByTheRules_data();
    void readsByTheRules();
    void headerNumbers_data();
    void headerNumbers();
    void intervalKeepsLow16Bits_data();
    void intervalKeepsLow16Bits();
    void noFileWatchesTheRoot();
    void readsHugeAndManyLines();
    void readErrorKeepsWhatWasRead();
    void folderInPlaceOfFileFailsBothWays();

    void headerValuesHeldToAWindow_data();
    void headerValuesHeldToAWindow();
    void extremeHeaderValuesOnEveryLine_data();
    void extremeHeaderValuesOnEveryLine();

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

    void trimSpaces_data();
    void trimSpaces();
};

// The file column holds raw bytes, and watches lists path, description and extra for each expected
// row. Most of the odd expectations follow from one pattern: a field that does not parse as quoted
// is still taken as some text, not rejected.
void TestSettingsFile::readsByTheRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Header>("header");
    QTest::addColumn<QList<QByteArrayList>>("watches");

    const Header design;
    QTest::newRow("empty file") << QByteArray() << design << QList<QByteArrayList>{};
    QTest::newRow("ten header lines, line 5 against the resized grid")
        << QByteArray("10\r\n20\r\n500\r\n300\r\n200\r\n30\r\n0\r\n0\r\n0\r\n0\r\n")
        << Header{.top = 10,
                  .left = 20,
                  .clientWidth = 500,
                  .clientHeight = 300,
                  .column0 = 200,
                  .column1 = 492 - 200,
                  .interval = 30}
        << QList<QByteArrayList>{};
    // The second line has no line end and still counts, so left becomes 6. Lines that are absent
    // leave their defaults alone.
    QTest::newRow("fewer than ten lines")
        << QByteArray("5\r\n6") << Header{.top = 5, .left = 6} << QList<QByteArrayList>{};
    {
        Header header;
        header.clientWidth = 600;
        QTest::newRow("invalid header lines change nothing but count")
            << QByteArray("x\r\n\r\n600\r\n 1 \r\n-\r\n$\r\n\r\n\r\n\r\n\r\n\"p\",\"d\",\"e\"\r\n")
            << header << QList<QByteArrayList>{{"p", "d", "e"}};
    }
    // Without a CR the whole text is one line. It is not a number, so top stays at its default,
    // and nothing is left over to become a watch.
    QTest::newRow("lone LF is an ordinary character")
        << QByteArray("1\n2\n3\n4\n5\n6\n0\n0\n0\n0\n\"p\",\"d\",\"e\"\n") << design
        << QList<QByteArrayList>{};
    QTest::newRow("CR alone ends a line")
        << QByteArray("1\r2\r500\r300\r100\r9\r0\r0\r0\r0\r\"p\",\"d\",\"e\"\r")
        << Header{.top = 1,
                  .left = 2,
                  .clientWidth = 500,
                  .clientHeight = 300,
                  .column0 = 100,
                  .column1 = 392,
                  .interval = 9}
        << QList<QByteArrayList>{{"p", "d", "e"}};
    // Only one LF is taken along with a CR. The second LF starts the next line, which then does
    // not begin with a quote, so the quotes around b stay in the path, and the description copies
    // it.
    QTest::newRow("LF after CR LF belongs to the next line")
        << TenBlanks + "\"a\"\r\n\n\"b\"\r\n"
        << design << QList<QByteArrayList>{{"a", "a", ""}, {"\n\"b\"", "\n\"b\"", ""}};
    // Reading stops inside the second watch, and the part before character 26 is still used. What
    // remains is a quote and b, an unbalanced quote, which gives an empty path and the description
    // b. The third line is never reached.
    QTest::newRow("character 26 ends the file")
        << TenBlanks + "\"a\",\"A\",\"\"\r\n\"b\x1a\",\"B\",\"\"\r\n\"c\",\"C\",\"\"\r\n"
        << design << QList<QByteArrayList>{{"a", "A", ""}, {"", "b", ""}};
    QTest::newRow("the last line needs no end")
        << TenBlanks + "\"a\",\"A\",\"x\"" << design << QList<QByteArrayList>{{"a", "A", "x"}};
    // Three lines follow the header, with zero, three and zero characters. Only the middle one
    // becomes a row, and its fields are empty once the blanks are gone.
    QTest::newRow("zero-character lines skipped, blank lines are watches")
        << TenBlanks + "\r\n   \r\n\r\n"
        << design << QList<QByteArrayList>{{"", "", ""}};
    QTest::newRow("unquoted fields") << TenBlanks + "C:\\Data,My data,x" << design
                                     << QList<QByteArrayList>{{"C:\\Data", "My data", "x"}};
    QTest::newRow("one quoted field") << TenBlanks + "\"C:\\Data\"" << design
                                      << QList<QByteArrayList>{{"C:\\Data", "C:\\Data", ""}};
    QTest::newRow("one unquoted field")
        << TenBlanks + "/data" << design << QList<QByteArrayList>{{"/data", "/data", ""}};
    QTest::newRow("empty description becomes the path")
        << TenBlanks + "\"/p\",\"\",\"e\"" << design << QList<QByteArrayList>{{"/p", "/p", "e"}};
    QTest::newRow("quoted path with a comma") << TenBlanks + "\"C:\\a,b\",\"d\",\"\"" << design
                                              << QList<QByteArrayList>{{"C:\\a,b", "d", ""}};
    // Leading blanks go in all three fields. The path and the description keep the blank before
    // their comma, while the extra, as the last field, loses its trailing blanks too.
    QTest::newRow("blanks around fields; unquoted keeps its trailing blanks")
        << TenBlanks + "  p , d ,x  " << design << QList<QByteArrayList>{{"p ", "d ", "x"}};
    // A blank after the closing quote means the comma does not follow it directly. The comma then
    // ends an empty description, which is replaced by the path p, and all the rest is the extra,
    // which loses only its outer quotes.
    QTest::newRow("blanks between quoted fields")
        << TenBlanks + "  \"p\" , \"d\" , \"x\"  " << design
        << QList<QByteArrayList>{{"p", "p", "d\" , \"x"}};
    // A quote that is never closed gives no path. The text after it becomes the description, and
    // the empty path is kept as it is.
    QTest::newRow("unbalanced quote")
        << TenBlanks + "\"abc" << design << QList<QByteArrayList>{{"", "abc", ""}};
    // The extra is the rest of the line, not a field that ends at a comma. Its opening quote is
    // dropped, and the quotes around b stay because they are not doubled.
    QTest::newRow("third field keeps commas and inner quotes")
        << TenBlanks + "\"p\",\"d\",\"a,\"b\",c" << design
        << QList<QByteArrayList>{{"p", "d", "a,\"b\",c"}};
    // The extra is four quotes: the outer two enclose it, and the doubled pair inside stands for
    // one.
    QTest::newRow("doubled quotes are one quote")
        << TenBlanks + "\"a\"\"b\",\"say \"\"hi\"\"\",\"\"\"\"" << design
        << QList<QByteArrayList>{{"a\"b", "say \"hi\"", "\""}};
    // The length is given because a QByteArray built from a plain literal would stop at the NUL.
    // The 16 bytes are 6 for the path, 5 for the description and 3 for the extra, quotes included,
    // plus two commas.
    QTest::newRow("binary bytes and NUL are kept")
        << TenBlanks + QByteArray("\"/a\0b\",\"\xff\xfe\x01\",\"\t\"", 16) << design
        << QList<QByteArrayList>{{QByteArray("/a\0b", 4), "\xff\xfe\x01", "\t"}};
}

// The file is written before the window is loaded, and the last check makes sure that a load that
// succeeds leaves no backup behind.
void TestSettingsFile::readsByTheRules()
{
    QFETCH(QByteArray, file);
    QFETCH(Header, header);
    QFETCH(QList<QByteArrayList>, watches);

    TempCwd cwd;
    cwd.write(FileName, file);
    FakeWindow window;
    window.settingsFile.LoadSettings(window);

    QCOMPARE(HeaderOf(window), header);
    QCOMPARE(window.WatchTriples(), watches);
    QVERIFY(!cwd.exists(FileName + ".bak"));
}

// Each text is the first header line, which sets top. A refused text must leave the default of
// 129, which none of the accepted texts produces, so refusal cannot be mistaken for a conversion
// to 0.
void TestSettingsFile::headerNumbers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("top");

    const int unchanged = Header{}.top;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("leading blanks") << QByteArray("   12") << 12;
    QTest::newRow("trailing blank") << QByteArray("12 ") << unchanged;
    QTest::newRow("leading tab") << QByteArray("\t1") << unchanged;
    QTest::newRow("hex") << QByteArray("$1F") << 31;
    QTest::newRow("hex lower case") << QByteArray("$ff") << 255;
    QTest::newRow("hex leading zeros") << QByteArray("$00000000FF") << 255;
    // Hex digits give a 32-bit pattern that is read as a signed number, so eight F digits are -1.
    // The next row has only the top bit set, which is -2147483648, and is then held to -16777215.
    // Nine significant digits are refused, though leading zeros do not count.
    QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("hex top bit") << QByteArray("$80000000") << -LargestExtent;
    QTest::newRow("hex too wide") << QByteArray("$100000000") << unchanged;
    QTest::newRow("sign before $") << QByteArray("-$10") << unchanged;
    QTest::newRow("$ alone") << QByteArray("$") << unchanged;
    QTest::newRow("sign alone") << QByteArray("+") << unchanged;
    QTest::newRow("empty") << QByteArray("") << unchanged;
    // The largest numbers convert, and are then held to what a window can be.
    QTest::newRow("largest") << QByteArray("2147483647") << LargestExtent;
    // One past the 32-bit range is refused outright and leaves 129, whereas the largest number
    // that fits is accepted and then held to a bound. The two outcomes must stay distinct.
    QTest::newRow("one past largest") << QByteArray("2147483648") << unchanged;
    QTest::newRow("smallest") << QByteArray("-2147483648") << -LargestExtent;
    QTest::newRow("one below smallest") << QByteArray("-2147483649") << unchanged;
    QTest::newRow("far too many digits") << QByteArray("99999999999999999999999") << unchanged;
    QTest::newRow("C hex") << QByteArray("0x10") << unchanged;
    QTest::newRow("exponent") << QByteArray("1e3") << unchanged;
}

void TestSettingsFile::headerNumbers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, top);

    TempCwd cwd;
    cwd.write(FileName, line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(window.top, top);
}

// The interval is cut to 16 bits without being clamped: 65537 is 0x10001 and leaves 1, -1 has all
// bits set and leaves 65535, and -2147483648 has only its top bit set and leaves 0.
void TestSettingsFile::intervalKeepsLow16Bits_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("interval");

    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("65535") << QByteArray("65535") << 65535;
    QTest::newRow("65536") << QByteArray("65536") << 0;
    QTest::newRow("65537") << QByteArray("65537") << 1;
    QTest::newRow("-1") << QByteArray("-1") << 65535;
    QTest::newRow("$10000") << QByteArray("$10000") << 0;
    // Never held to a window's bounds.
    QTest::newRow("largest") << QByteArray("2147483647") << 65535;
    QTest::newRow("smallest") << QByteArray("-2147483648") << 0;
    QTest::newRow("$7FFFFFFF") << QByteArray("$7FFFFFFF") << 65535;
    QTest::newRow("$80000001") << QByteArray("$80000001") << 1;
}

void TestSettingsFile::intervalKeepsLow16Bits()
{
    QFETCH(QByteArray, line);
    QFETCH(int, interval);

    TempCwd cwd;
    // Five empty lines bring the tested text to the sixth line, the one that holds the interval,
    // and change nothing themselves.
    cwd.write(FileName, QByteArray("\r\n").repeated(5) + line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(int(State.CountInterval), interval);
}

void TestSettingsFile::headerValuesHeldToAWindow_data()
{
    QTest::addColumn<int>("lineNumber");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Header>("header");

    const auto with = [](int lineNumber, int value) {
        Header header;
        switch (lineNumber) {
        case 1:
            header.top = value;
            break;
        case 2:
            header.left = value;
            break;
        case 3:
            header.clientWidth = value;
            break;
        case 4:
            header.clientHeight = value;
            break;
        case 5:
            header.column0 = value;
            header.column1 = FakeWindow::DesignClientWidth - 8 - value;
            break;
        }
        return header;
    };
    // Indexed by line number, which starts at 1, so the first entry is only a filler.
    const char* names[] = {"", "top", "left", "client width", "client height", "column width"};
    // Top and left may be negative, as a window can lie left of or above the origin, so they are
    // held to the same distance on both sides.
    for (int n = 1; n <= 2; ++n) {
        const auto row = [&](const char* text, int value) {
            QTest::addRow("%s %s", names[n], text) << n << QByteArray(text) << with(n, value);
        };
        row("-2147483648", -LargestExtent);
        row("$80000000", -LargestExtent);
        row("2147483647", LargestExtent);
        row("-16777216", -LargestExtent);
        row("16777216", LargestExtent);
        row("-16777215", -LargestExtent);
        row("16777215", LargestExtent);
        row("-32000", -32000);
        row("-1", -1);
        row("7680", 7680);
    }
    // Widths and heights have no negative side: anything below 0 becomes 0, and only the upper
    // bound is shared with the positions.
    for (int n = 3; n <= 5; ++n) {
        const auto row = [&](const char* text, int value) {
            QTest::addRow("%s %s", names[n], text) << n << QByteArray(text) << with(n, value);
        };
        row("-2147483648", 0);
        row("$80000000", 0);
        row("2147483647", LargestExtent);
        row("16777216", LargestExtent);
        row("-1", 0);
        row("16777215", LargestExtent);
        row("0", 0);
        row("1", 1);
        row("500", 500);
        row("7680", 7680);
    }
}

void TestSettingsFile::headerValuesHeldToAWindow()
{
    QFETCH(int, lineNumber);
    QFETCH(QByteArray, line);
    QFETCH(Header, header);

    TempCwd cwd;
    cwd.write(FileName, QByteArray("\r\n").repeated(lineNumber - 1) + line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(HeaderOf(window), header);
}

void TestSettingsFile::extremeHeaderValuesOnEveryLine_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Header>("header");

    // Both extremes leave the second column at the same width. With the low values it is 0 - 8 -
    // 0, with the high ones 16777215 - 8 - 16777215, so -8 each time; the sum stays within an int
    // because the values are held to their bounds first.
    const int grid = -8;
    QTest::newRow("-2147483648") << QByteArray("-2147483648")
                                 << Header{.top = -LargestExtent,
                                           .left = -LargestExtent,
                                           .clientWidth = 0,
                                           .clientHeight = 0,
                                           .column0 = 0,
                                           .column1 = grid,
                                           .interval = 0};
    QTest::newRow("$80000000") << QByteArray("$80000000")
                               << Header{.top = -LargestExtent,
                                         .left = -LargestExtent,
                                         .clientWidth = 0,
                                         .clientHeight = 0,
                                         .column0 = 0,
                                         .column1 = grid,
                                         .interval = 0};
    QTest::newRow("2147483647") << QByteArray("2147483647")
                                << Header{.top = LargestExtent,
                                          .left = LargestExtent,
                                          .clientWidth = LargestExtent,
                                          .clientHeight = LargestExtent,
                                          .column0 = LargestExtent,
                                          .column1 = grid,
                                          .interval = 65535};
}

void TestSettingsFile::extremeHeaderValuesOnEveryLine()
{
    QFETCH(QByteArray, value);
    QFETCH(Header, header);

    TempCwd cwd;
    // The watch after the ten lines shows that extreme numbers do not stop the reading or shift
    // the place where the watches begin.
    cwd.write(FileName, (value + "\r\n").repeated(10) + "\"/p\",\"d\",\"\"\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(HeaderOf(window), header);
    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/p", "d", ""}}));
}

// A missing file is a normal first start and not an error: the load adds one watch on the root and
// leaves the header at its defaults. Rows are counted from 1, and the size text is still a
// placeholder because nothing has been counted.
void TestSettingsFile::noFileWatchesTheRoot()
{
    TempCwd cwd;
    FakeWindow window;
    window.settingsFile.LoadSettings(window);

    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/", "Drive /", ""}}));
    QCOMPARE(window.watches.Row(1).SizeText, QByteArray("---"));
    QCOMPARE(HeaderOf(window), Header{});
    QVERIFY2(QDir(cwd.path()).isEmpty(), "loading must not create the file");
}

void TestSettingsFile::readsHugeAndManyLines()
{
    // One line of 10 MiB checks that line length has no small limit, and the 5000 that follow
    // check the number of lines. The long one is row 1, so /w4999 lands in row 5001.
    const QByteArray longDescription(10 * 1024 * 1024, 'x');
    QByteArray file = TenZeros + "\"/p\",\"" + longDescription + "\",\"\"\r\n";
    constexpr int manyLines = 5000;
    for (int i = 0; i < manyLines; ++i)
        file += "\"/w" + QByteArray::number(i) + "\",\"d\",\"\"\r\n";

    TempCwd cwd;
    cwd.write(FileName, file);
    FakeWindow window;
    window.settingsFile.LoadSettings(window);

    QCOMPARE(window.watches.WatchCount(), manyLines + 1);
    QCOMPARE(window.watches.Row(1).Description, longDescription);
    QCOMPARE(window.watches.Row(manyLines + 1).FolderPath, QByteArray("/w4999"));
}

namespace {
// A device whose first read gives `data` and whose next one fails, as a disk
// that fails part-way through the file would.
class FailingDevice : public QIODevice
{
public:
    // The data has to fit into the reader's first request: readData() hands out at most one piece,
    // and whatever does not fit is lost.
    explicit FailingDevice(QByteArray data) : data_(std::move(data)) {}

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // From the second call on, the device reports an error instead of the end of the data.
        // Returning -1 is how QIODevice learns of a failure, and the error string is there for the
        // caller to pass on.
        if (served_) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        served_ = true;
        const qint64 count = qMin<qint64>(max, data_.size());
        memcpy(out, data_.constData(), size_t(count));
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    bool served_ = false;
};
} // namespace

void TestSettingsFile::readErrorKeepsWhatWasRead()
{
    FailingDevice device(TenZeros + "\"/a\",\"A\",\"\"\r\n\"/b\",\"B\",\"\"\r\n");
    // Unbuffered keeps QIODevice's own read-ahead out of the way, so the reader's requests reach
    // readData() directly.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    FakeWindow window;

    // The error must reach the caller, yet what came before it stays in the window. Both watches
    // are there, and top is 0 and not 129, so the header was applied too.
    QVERIFY_THROWS_EXCEPTION(FileError, SettingsFile::ReadSettings(device, window));
    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/a", "A", ""}, {"/b", "B", ""}}));
    QCOMPARE(window.top, 0);
}

// A folder under the file's name is an error, unlike a missing file. The load must therefore not
// fall back to watching the root, hence the count of 0, and the save must not replace the folder.
void TestSettingsFile::folderInPlaceOfFileFailsBothWays()
{
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(FileName));
    FakeWindow window;

    QVERIFY_THROWS_EXCEPTION(FileError, window.settingsFile.LoadSettings(window));
    QCOMPARE(window.watches.WatchCount(), 0);
    QVERIFY_THROWS_EXCEPTION(FileError, window.settingsFile.SaveSettings(window));
    QVERIFY(QFileInfo(FileName).isDir());
}

// Fixes the exact bytes of a saved file. Only the first column's width is written, since the
// second follows from the client width on reading. Quotes around the fields preserve the blanks at
// the ends, and a quote inside the extra is doubled.
void TestSettingsFile::savedFileFormat()
{
    TempCwd cwd;
    FakeWindow window;
    window.top = -3;
    window.left = 12;
    window.clientWidth = 600;
    window.clientHeight = 300;
    window.columns[0] = 448;
    State.CountInterval = 65535;
    window.watches.AddWatchRow("/data", "Data", "");
    window.watches.AddWatchRow("/no such", " blanks ", "x,\"y\"");
    window.settingsFile.SaveSettings(window);

    QCOMPARE(cwd.read(FileName), QByteArray("-3\r\n12\r\n600\r\n300\r\n448\r\n65535\r\n"
                                            "0\r\n0\r\n0\r\n0\r\n"
                                            "\"/data\",\"Data\",\"\"\r\n"
                                            "\"/no such\",\" blanks \",\"x,\"\"y\"\"\"\r\n"));
}

void TestSettingsFile::emptyListSavesTenLines()
{
    TempCwd cwd;
    FakeWindow window;
    window.settingsFile.SaveSettings(window);
    QCOMPARE(cwd.read(FileName),
             QByteArray("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n"));
}

// The descriptions are all non-empty on purpose: an empty one reads back as the path, so such a
// row would not survive the trip unchanged.
void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<QList<QByteArrayList>>("watches");

    QTest::newRow("plain") << QList<QByteArrayList>{{"/a", "A", ""}, {"/b", "B", "extra"}};
    QTest::newRow("blanks at the ends") << QList<QByteArrayList>{{" /a ", "  A  ", " e "}};
    QTest::newRow("commas") << QList<QByteArrayList>{{"/a,b", "x, y", ",,"}};
    QTest::newRow("quotes") << QList<QByteArrayList>{{"/a\"b", "\"quoted\"", "\""},
                                                     {"\"", "say \"\"hi\"\"", "\"\"\""}};
    QTest::newRow("not UTF-8") << QList<QByteArrayList>{{"/caf\xe9", "\xff\xfe", "\x80"}};
    QTest::newRow("line feed inside") << QList<QByteArrayList>{{"/a\nb", "two\nlines", "\n"}};
    QTest::newRow("empty path") << QList<QByteArrayList>{{"", "nothing", ""}};
}

void TestSettingsFile::roundTrip()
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

    // The interval is global and still 5 from the saving side. Without this reset the check would
    // pass even if the file did not hold it.
    State = ProgramState{};
    FakeWindow loaded;
    loaded.settingsFile.LoadSettings(loaded);
    QCOMPARE(loaded.WatchTriples(), watches);
    QCOMPARE(HeaderOf(loaded), (Header{.top = 7,
                                       .left = 8,
                                       .clientWidth = 640,
                                       .clientHeight = 480,
                                       .column0 = 300,
                                       .column1 = 632 - 300,
                                       .interval = 5}));
}

namespace {
// The design header, as an untouched FakeWindow saves it.
const QByteArray DesignHeader("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n");
// The same, marked as a file whose quoted fields may hold "r and "z.
const QByteArray
    MarkedDesignHeader("129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n1326\r\n");
} // namespace

// Builds a row for each of 16 pieces in 4 places of 3 fields, 192 in all, because an escape can go
// wrong next to the quote that opens or closes a field as well as in its middle.
void TestSettingsFile::escapedBytes_data()
{
    QTest::addColumn<QByteArrayList>("watch");
    QTest::addColumn<QByteArray>("file");

    struct Piece
    {
        const char* name;
        QByteArray text;
        // The same text as it must stand between the quotes in the file: CR becomes a quote and r,
        // character 26 a quote and z, and a quote is doubled.
        QByteArray written;
    };
    // Pairs have to be decoded from left to right. Two quotes and an r are a quote followed by the
    // letter r, while three quotes and an r are a quote followed by a CR. A simple search for a
    // quote and r would confuse the two.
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
    struct Place
    {
        const char* name;
        QByteArray before, after;
    };
    // The parts are joined at run time. Written as one literal, the \x1a followed by ab would be
    // taken as a single longer hex escape.
    const Place places[] = {
        {"whole", "", ""}, {"start", "", "ab"}, {"middle", "a", "b"}, {"end", "ab", ""}};
    const char* fields[] = {"path", "description", "extra"};

    for (const Piece& piece : pieces) {
        for (const Place& place : places) {
            for (int field = 0; field < 3; ++field) {
                QByteArrayList watch{"/p", "d", "x"};
                QByteArrayList written{"/p", "d", "x"};
                watch[field] = place.before + piece.text + place.after;
                written[field] = place.before + piece.written + place.after;
                // Only a text with CR or 26 marks the file on its tenth line.
                const bool marked = piece.text.contains('\r') || piece.text.contains('\x1a');
                // A path that is just a CR is written as two quotes, r and the closing quote.
                // Without the mark a reader would see an empty path closed at the second quote,
                // which is why such a file needs a different tenth line.
                QTest::addRow("%s, %s of the %s", piece.name, place.name, fields[field])
                    << watch
                    << (marked ? MarkedDesignHeader : DesignHeader) + '"' + written.join("\",\"") +
                           "\"\r\n";
            }
        }
    }
}

void TestSettingsFile::escapedBytes()
{
    QFETCH(QByteArrayList, watch);
    QFETCH(QByteArray, file);

    TempCwd cwd;
    FakeWindow saved;
    saved.watches.AddWatchRow(watch[0], watch[1], watch[2]);
    saved.settingsFile.SaveSettings(saved);
    // The bytes are compared before the file is loaded again. The trip alone would also pass if
    // the writer and the reader shared the same mistake.
    QCOMPARE(cwd.read(FileName), file);

    FakeWindow loaded;
    loaded.settingsFile.LoadSettings(loaded);
    QCOMPARE(loaded.WatchTriples(), QList<QByteArrayList>{watch});
}

// Here a quote before r or z has no special meaning, because the header carries no mark. Lines
// that the writer would not produce are normalized by the save, and the third column gives that
// form.
void TestSettingsFile::oldFilesReadAsBefore_data()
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
    QTest::newRow("doubled quote before r and z")
        << QByteArray("\"\"\"r\",\"\"\"z\",\"\"\"r\"\"z\"")
        << QByteArrayList{"\"r", "\"z", "\"r\"z"}
        << QByteArray("\"\"\"r\",\"\"\"z\",\"\"\"r\"\"z\"");
    QTest::newRow("letters r and z")
        << QByteArray("\"/srv/rz\",\"zr\",\"r\"") << QByteArrayList{"/srv/rz", "zr", "r"}
        << QByteArray("\"/srv/rz\",\"zr\",\"r\"");
    QTest::newRow("binary bytes and LF") << QByteArray("\"/a\nb\",\"\xff\0\",\"\t\"", 15)
                                         << QByteArrayList{"/a\nb", QByteArray("\xff\0", 2), "\t"}
                                         << QByteArray("\"/a\nb\",\"\xff\0\",\"\t\"", 15);
    // Of the five quotes the outer two enclose the extra. Inside, the first two make one quote and
    // the third, having no partner, stands for itself, so the value is two quotes; the save
    // doubles both and writes six.
    QTest::newRow("three quotes in the extra")
        << QByteArray("\"p\",\"d\",\"\"\"\"\"") << QByteArrayList{"p", "d", "\"\""}
        << QByteArray("\"p\",\"d\",\"\"\"\"\"\"");
    QTest::newRow("lone quote in the extra")
        << QByteArray("\"p\",\"d\",\"a\"b\"") << QByteArrayList{"p", "d", "a\"b"}
        << QByteArray("\"p\",\"d\",\"a\"\"b\"");
    // Nothing splits the extra, so the quotes and the comma between a and b belong to its value.
    // When saved, the inner quotes are doubled.
    QTest::newRow("quotes and commas in the extra")
        << QByteArray("\"p\",\"d\",\"a\",\"b\"") << QByteArrayList{"p", "d", "a\",\"b"}
        << QByteArray("\"p\",\"d\",\"a\"\",\"\"b\"");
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
    QTest::newRow("unbalanced quote")
        << QByteArray("\"abc") << QByteArrayList{"", "abc", ""} << QByteArray("\"\",\"abc\",\"\"");
    // The opening quote is dropped although no closing one follows. In the next row the extra is
    // nothing but that quote, and so it is empty.
    QTest::newRow("unbalanced quote in the extra")
        << QByteArray("\"p\",\"d\",\"r") << QByteArrayList{"p", "d", "r"}
        << QByteArray("\"p\",\"d\",\"r\"");
    QTest::newRow("extra that is one quote")
        << QByteArray("\"p\",\"d\",\"") << QByteArrayList{"p", "d", ""}
        << QByteArray("\"p\",\"d\",\"\"");
}

void TestSettingsFile::oldFilesReadAsBefore()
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
    // The header must come back unchanged as well: these watches hold neither CR nor character 26,
    // so the save must not add the mark.
    QCOMPARE(cwd.read(FileName), DesignHeader + rewritten + "\r\n");
}

// A save that fails half way must leave the old file whole. The 100 watches need about 5700 bytes,
// while the limit is the old size of 47 plus 100, so the write is sure to run into it.
void TestSettingsFile::failedSaveKeepsOldFile()
{
    TempCwd cwd;
    const QByteArray old = TenZeros + "\"/old\",\"Old\",\"\"\r\n";
    cwd.write(FileName, old);
    FakeWindow window;
    for (int i = 0; i < 100; ++i)
        window.watches.AddWatchRow("/new", "a description long enough to pass the limit", "");

    {
        // The limit lives only in this block, so that reading the file back and reporting the
        // result happen without it.
        FileSizeLimit limit(rlim_t(old.size() + 100));
        try {
            window.settingsFile.SaveSettings(window);
            QFAIL("the save went through past the file size limit");
        } catch (const FileError& error) {
            QCOMPARE(error.description(), QStringLiteral("File too large"));
        }
    }
    QCOMPARE(cwd.read(FileName), old);
    // Hidden files are listed too, so a partly written temporary file with a leading dot would
    // also be noticed.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName});
}

void TestSettingsFile::folderThatTakesNoNewFile_data()
{
    QTest::addColumn<int>("filePermissions");
    QTest::addColumn<int>("watches");
    QTest::addColumn<QString>("error");

    // QFileDevice permissions use one hex digit for each class of user, not octal: 4 is read, 2 is
    // write and 1 is execute. The shorter text matters because overwriting a file in place must
    // also cut off the old end.
    const int writable = 0x6666;
    QTest::newRow("writable file, new text longer") << writable << 50 << QString();
    QTest::newRow("writable file, new text shorter") << writable << 0 << QString();
    QTest::newRow("read-only file") << 0x4444 << 50 << QStringLiteral("Permission denied");
}

void TestSettingsFile::folderThatTakesNoNewFile()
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
    for (int i = 0; i < watches; ++i)
        window.watches.AddWatchRow("/new/" + QByteArray::number(i), "a new watch", "\r\x1a");
    // Taken while the folder can still be written, as the full text a successful save must
    // produce. The CR and character 26 in the extras bring the escapes and the mark into this path
    // as well.
    const QByteArray expected = SettingsFile::SettingsText(window);
    // Readable and searchable by everyone, writable by nobody but root.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x5555)));

    // The check macros leave a function by a plain return, which does not suit a callback with a
    // result. It reports through a string instead, and an empty one means that the expected
    // outcome occurred.
    const QString failure = RunUnprivileged([&]() -> QString {
        try {
            window.settingsFile.SaveSettings(window);
            return error.isEmpty() ? QString() : QStringLiteral("the save went through");
        } catch (const FileError& e) {
            return e.description() == error ? QString()
                                            : QStringLiteral("save failed: ") + e.description();
        }
    });
    // Comes before the checks, because a failing check returns at once and would leave the folder
    // without write permission.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x7700)));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // With no new file possible in the folder, a save can only succeed by rewriting the existing
    // one, and one that is refused must not have changed it.
    QCOMPARE(cwd.read(FileName), error.isEmpty() ? expected : old);
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{FileName});
}

// A file that could not be loaded may hold watches the user still wants, so the first save has to
// keep it under the .bak name. The stale backup written here beforehand must give way to it.
void TestSettingsFile::unreadableFileIsKeptBeforeFirstSave()
{
    TempCwd cwd;
    // The file is created inside the unprivileged part, so the folder must let everyone add files.
    // That also makes the unprivileged user its owner, who may then change its mode.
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
        try {
            window.settingsFile.LoadSettings(window);
            return QStringLiteral("an unreadable file loaded");
        } catch (const FileError& error) {
            if (error.description() != QStringLiteral("Permission denied"))
                return QStringLiteral("unexpected error: ") + error.description();
        }
        try {
            // The second save must not make another backup: that would replace the original with
            // the output of the first save.
            window.settingsFile.SaveSettings(window);
            window.settingsFile.SaveSettings(window);
        } catch (const FileError& error) {
            return QStringLiteral("save failed: ") + error.description();
        }
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The kept copy may still have the write-only mode of the original, so reading is allowed
    // again before its bytes are compared.
    QVERIFY(QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(cwd.read(backup), original);
    // The failed load added no watches, so the new file consists of the ten header lines alone.
    QCOMPARE(cwd.read(FileName).count("\r\n"), 10);
}

void TestSettingsFile::trimSpaces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");

    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("");
    QTest::newRow("both ends") << QByteArray("  a b  ") << QByteArray("a b");
    // Only the space character is trimmed. A tab at either end stays and also shields the blanks
    // behind it.
    QTest::newRow("tabs stay") << QByteArray("\t a \t") << QByteArray("\t a \t");
}

void TestSettingsFile::trimSpaces()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    // Works on its argument in place, so the fetched input is itself the result to compare.
    TrimSpaces(text);
    QCOMPARE(text, trimmed);
}

// A class with Q_OBJECT that is defined in a source file needs its moc output included after the
// definition, which is why the include stands at the very end.
BYTETALLY_TEST_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
