// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "settings/SettingsFile.h"
#include "settings/TrimSpaces.h"
#include "support/FakeWindow.h"
#include "support/SettingsHeader.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"

#include <QDir>
#include <QIODevice>
#include <QtTest>

namespace {

// Ten header lines that change nothing when read (none is a number), so a
// row can put watch lines after them.
const QByteArray TenBlanks = QByteArray("\r\n").repeated(10);

// The largest widget size Qt allows: no window is larger, or further off.
constexpr int LargestExtent = 16777215;

} // namespace

// Most tests write a settings file into a temporary current folder, load it into a FakeWindow and
// compare what arrived: the header values and the watches, each as path, description and third
// field. LoadSettings is given no path, so the TempCwd has to exist before the load. Only the read
// error test hands its own device to ReadSettings.
class TestSettingsRead : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. A load stores the interval in the global State and
    // not in the window, so without this reset one row's interval would still be there for the
    // next.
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

    void headerValuesHeldToAWindow_data();
    void headerValuesHeldToAWindow();
    void extremeHeaderValuesOnEveryLine_data();
    void extremeHeaderValuesOnEveryLine();

    void trimSpaces_data();
    void trimSpaces();
};

void TestSettingsRead::readsByTheRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Header>("header");
    QTest::addColumn<QList<QByteArrayList>>("watches");

    // The values of a window that no header line has changed.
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
    QTest::newRow("fewer than ten lines")
        << QByteArray("5\r\n6") << Header{.top = 5, .left = 6} << QList<QByteArrayList>{};
    {
        Header header;
        header.clientWidth = 600;
        QTest::newRow("invalid header lines change nothing but count")
            << QByteArray("x\r\n\r\n600\r\n 1 \r\n-\r\n$\r\n\r\n\r\n\r\n\r\n\"p\",\"d\",\"e\"\r\n")
            << header << QList<QByteArrayList>{{"p", "d", "e"}};
    }
    // Shared by the rows whose lines end in LF. The second column is 500 - 8 - 100 = 392.
    const Header lfHeader{.top = 1,
                          .left = 2,
                          .clientWidth = 500,
                          .clientHeight = 300,
                          .column0 = 100,
                          .column1 = 392,
                          .interval = 9};
    // The empty line before "q" is skipped and gives no watch.
    QTest::newRow("a file without CR reads at each LF")
        << QByteArray("1\n2\n500\n300\n100\n9\n0\n0\n0\n0\n\"p\",\"d\",\"e\"\n\n\"q\"\n")
        << lfHeader << QList<QByteArrayList>{{"p", "d", "e"}, {"q", "q", ""}};
    QTest::newRow("a file without CR needs no last LF")
        << QByteArray("1\n2\n500\n300\n100\n9\n0\n0\n0\n0\n\"p\",\"d\",\"e\"") << lfHeader
        << QList<QByteArrayList>{{"p", "d", "e"}};
    QTest::newRow("one CR anywhere makes every lone LF an ordinary character")
        << QByteArray("1\n2\n3\n4\n5\n6\n0\n0\n0\n0\n\"p\",\"d\",\"e\"\n\"q\"\r\n") << design
        << QList<QByteArrayList>{};
    // The same with the CR as the very last character: whether LF ends lines is settled for the
    // whole file, not line by line as it is read.
    QTest::newRow("one CR at the end of a file of LF lines")
        << QByteArray("1\n2\n3\n4\n5\n6\n0\n0\n0\n0\n\"p\",\"d\",\"e\"\n\r") << design
        << QList<QByteArrayList>{};
    // The search for a CR stops at character 26, so this file still counts as one without CR. "q"
    // lies behind that character and is not read.
    QTest::newRow("a CR after character 26 does not count")
        << QByteArray("1\n2\n500\n300\n100\n9\n0\n0\n0\n0\n\"p\",\"d\",\"e\"\n\x1a\r\n\"q\"\r\n")
        << lfHeader << QList<QByteArrayList>{{"p", "d", "e"}};
    // The last field loses its closing quote to the cut and still reads as e.
    QTest::newRow("character 26 ends an LF line")
        << QByteArray("1\n2\n500\n300\n100\n9\n0\n0\n0\n0\n\"p\",\"d\",\"e\x1a\"\n\"q\"\n")
        << lfHeader << QList<QByteArrayList>{{"p", "d", "e"}};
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
    // Only one LF is taken along with the CR. The second line then starts with LF and not with a
    // quote, so it is an unquoted field, and the quotes around b stay in the path.
    QTest::newRow("LF after CR LF belongs to the next line")
        << TenBlanks + "\"a\"\r\n\n\"b\"\r\n"
        << design << QList<QByteArrayList>{{"a", "a", ""}, {"\n\"b\"", "\n\"b\"", ""}};
    // The cut leaves "b without its closing quote, which reads as in the "unbalanced quote" row:
    // an empty path and b as the description. The line with "c" is not reached.
    QTest::newRow("character 26 ends the file")
        << TenBlanks + "\"a\",\"A\",\"\"\r\n\"b\x1a\",\"B\",\"\"\r\n\"c\",\"C\",\"\"\r\n"
        << design << QList<QByteArrayList>{{"a", "A", ""}, {"", "b", ""}};
    QTest::newRow("the last line needs no end")
        << TenBlanks + "\"a\",\"A\",\"x\"" << design << QList<QByteArrayList>{{"a", "A", "x"}};
    // Of the three lines only the middle one, three blanks long, becomes a watch, with all its
    // fields empty. Lines are therefore tested for length before any trimming.
    QTest::newRow("zero-character lines skipped, blank lines are watches")
        << TenBlanks + "\r\n   \r\n\r\n"
        << design << QList<QByteArrayList>{{"", "", ""}};
    QTest::newRow("unquoted fields") << TenBlanks + "C:\\Data,My data,x" << design
                                     << QList<QByteArrayList>{{"C:\\Data", "My data", "x"}};
    QTest::newRow("one quoted field") << TenBlanks + "\"C:\\Data\"" << design
                                      << QList<QByteArrayList>{{"C:\\Data", "C:\\Data", ""}};
    QTest::newRow("one unquoted field")
        << TenBlanks + "/data" << design << QList<QByteArrayList>{{"/data", "/data", ""}};
    // The same rule fills the description when the line has one field only, as in the two rows
    // above.
    QTest::newRow("empty description becomes the path")
        << TenBlanks + "\"/p\",\"\",\"e\"" << design << QList<QByteArrayList>{{"/p", "/p", "e"}};
    QTest::newRow("quoted path with a comma") << TenBlanks + "\"C:\\a,b\",\"d\",\"\"" << design
                                              << QList<QByteArrayList>{{"C:\\a,b", "d", ""}};
    // The first two fields lose only their leading blanks. The third loses them at both ends.
    QTest::newRow("blanks around fields; unquoted keeps its trailing blanks")
        << TenBlanks + "  p , d ,x  " << design << QList<QByteArrayList>{{"p ", "d ", "x"}};
    // A blank between a closing quote and its comma is not passed over. The description comes out
    // empty and so becomes the path p, and all that follows, less its outermost quotes, is the
    // third field.
    QTest::newRow("blanks between quoted fields")
        << TenBlanks + "  \"p\" , \"d\" , \"x\"  " << design
        << QList<QByteArrayList>{{"p", "p", "d\" , \"x"}};
    // Without a closing quote there is no path; the text after the opening quote becomes the
    // description.
    QTest::newRow("unbalanced quote")
        << TenBlanks + "\"abc" << design << QList<QByteArrayList>{{"", "abc", ""}};
    // The third field is the rest of the line. Its opening quote goes, and no later comma or quote
    // ends it.
    QTest::newRow("third field keeps commas and inner quotes")
        << TenBlanks + "\"p\",\"d\",\"a,\"b\",c" << design
        << QList<QByteArrayList>{{"p", "d", "a,\"b\",c"}};
    // The last field, four quotes in a row, is an outer pair around one doubled quote, so it gives
    // a single quote.
    QTest::newRow("doubled quotes are one quote")
        << TenBlanks + "\"a\"\"b\",\"say \"\"hi\"\"\",\"\"\"\"" << design
        << QList<QByteArrayList>{{"a\"b", "say \"hi\"", "\""}};
    // The length 16 has to be given, as a QByteArray made from a plain literal would stop at the
    // NUL after /a. The expected path needs its length of 4 for the same reason.
    QTest::newRow("binary bytes and NUL are kept")
        << TenBlanks + QByteArray("\"/a\0b\",\"\xff\xfe\x01\",\"\t\"", 16) << design
        << QList<QByteArrayList>{{QByteArray("/a\0b", 4), "\xff\xfe\x01", "\t"}};
}

void TestSettingsRead::readsByTheRules()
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
    // Reading leaves no backup behind, whatever the file holds.
    QVERIFY(!cwd.exists(FileName + ".bak"));
}

void TestSettingsRead::headerNumbers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("top");

    // Expected wherever the line is not a number: the window keeps its own top instead of getting
    // 0.
    const int unchanged = Header{}.top;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("leading blanks") << QByteArray("   12") << 12;
    // Blanks are allowed before a number but not after it, and a tab is not a blank.
    QTest::newRow("trailing blank") << QByteArray("12 ") << unchanged;
    QTest::newRow("leading tab") << QByteArray("\t1") << unchanged;
    QTest::newRow("hex") << QByteArray("$1F") << 31;
    QTest::newRow("hex lower case") << QByteArray("$ff") << 255;
    QTest::newRow("hex leading zeros") << QByteArray("$00000000FF") << 255;
    // Hex digits give a 32-bit pattern that is read as signed: all bits set is -1, and $80000000
    // is -2147483648, which is then held to -16777215. Leading zeros do not count towards the
    // width, but a ninth significant digit makes the line invalid.
    QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("hex top bit") << QByteArray("$80000000") << -LargestExtent;
    QTest::newRow("hex too wide") << QByteArray("$100000000") << unchanged;
    QTest::newRow("sign before $") << QByteArray("-$10") << unchanged;
    QTest::newRow("$ alone") << QByteArray("$") << unchanged;
    QTest::newRow("sign alone") << QByteArray("+") << unchanged;
    QTest::newRow("empty") << QByteArray("") << unchanged;
    // The largest numbers convert, and are then held to what a window can be.
    QTest::newRow("largest") << QByteArray("2147483647") << LargestExtent;
    // A number outside 32 bits is refused as a whole, not cut down to the nearest limit:
    // 2147483647 moves the window, one more leaves it alone.
    QTest::newRow("one past largest") << QByteArray("2147483648") << unchanged;
    QTest::newRow("smallest") << QByteArray("-2147483648") << -LargestExtent;
    QTest::newRow("one below smallest") << QByteArray("-2147483649") << unchanged;
    QTest::newRow("far too many digits") << QByteArray("99999999999999999999999") << unchanged;
    QTest::newRow("C hex") << QByteArray("0x10") << unchanged;
    QTest::newRow("exponent") << QByteArray("1e3") << unchanged;
}

void TestSettingsRead::headerNumbers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, top);

    TempCwd cwd;
    cwd.write(FileName, line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(window.top, top);
}

// The interval is the value modulo 65536: 65537 gives 1, and -1 gives 65535.
void TestSettingsRead::intervalKeepsLow16Bits_data()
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
    // This row shows that no bound is applied first: held to -16777215, the value would have 1 in
    // its low 16 bits, not 0.
    QTest::newRow("smallest") << QByteArray("-2147483648") << 0;
    QTest::newRow("$7FFFFFFF") << QByteArray("$7FFFFFFF") << 65535;
    QTest::newRow("$80000001") << QByteArray("$80000001") << 1;
}

void TestSettingsRead::intervalKeepsLow16Bits()
{
    QFETCH(QByteArray, line);
    QFETCH(int, interval);

    TempCwd cwd;
    cwd.write(FileName, QByteArray("\r\n").repeated(5) + line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(int(State.CountInterval), interval);
}

void TestSettingsRead::headerValuesHeldToAWindow_data()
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
    // Top and left are positions and may be negative, as on a screen to the left of the main one.
    // They are held to -16777215 at one end and 16777215 at the other, and -32000 passes
    // unchanged.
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
    // Widths and heights are sizes: anything below zero becomes 0, and the upper bound is the same
    // as for positions.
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

void TestSettingsRead::headerValuesHeldToAWindow()
{
    QFETCH(int, lineNumber);
    QFETCH(QByteArray, line);
    QFETCH(Header, header);

    TempCwd cwd;
    // One empty line for each header line before the tested one, so that it alone can change
    // anything.
    cwd.write(FileName, QByteArray("\r\n").repeated(lineNumber - 1) + line + "\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(HeaderOf(window), header);
}

void TestSettingsRead::extremeHeaderValuesOnEveryLine_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Header>("header");

    // The second column is width - 8 - first column. Both extremes make the width and the first
    // column equal, 0 and 0 or 16777215 and 16777215, so -8 is left either way.
    const int grid = -8;
    const Header smallest{.top = -LargestExtent,
                          .left = -LargestExtent,
                          .clientWidth = 0,
                          .clientHeight = 0,
                          .column0 = 0,
                          .column1 = grid,
                          .interval = 0};
    QTest::newRow("-2147483648") << QByteArray("-2147483648") << smallest;
    QTest::newRow("$80000000") << QByteArray("$80000000") << smallest;
    // The interval is the exception among these values: it is not held to the window's bound but
    // keeps its low 16 bits, 65535.
    QTest::newRow("2147483647") << QByteArray("2147483647")
                                << Header{.top = LargestExtent,
                                          .left = LargestExtent,
                                          .clientWidth = LargestExtent,
                                          .clientHeight = LargestExtent,
                                          .column0 = LargestExtent,
                                          .column1 = grid,
                                          .interval = 65535};
}

void TestSettingsRead::extremeHeaderValuesOnEveryLine()
{
    QFETCH(QByteArray, value);
    QFETCH(Header, header);

    TempCwd cwd;
    cwd.write(FileName, (value + "\r\n").repeated(10) + "\"/p\",\"d\",\"\"\r\n");
    FakeWindow window;
    window.settingsFile.LoadSettings(window);
    QCOMPARE(HeaderOf(window), header);
    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/p", "d", ""}}));
}

void TestSettingsRead::noFileWatchesTheRoot()
{
    TempCwd cwd;
    FakeWindow window;
    window.settingsFile.LoadSettings(window);

    // With no file there is one watch, the root folder, under a made-up description. Rows count
    // from 1, and "---" is the size text it starts with.
    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/", "Drive /", ""}}));
    QCOMPARE(window.watches.Row(1).SizeText, QByteArray("---"));
    QCOMPARE(HeaderOf(window), Header{});
    QVERIFY2(QDir(cwd.path()).isEmpty(), "loading must not create the file");
}

void TestSettingsRead::readsHugeAndManyLines()
{
    // A single line of more than 10 MiB, to show that no fixed line length cuts a description.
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
    // Row 1 is /p, so /wN stands in row N + 2, and the last one, /w4999, in row 5001. A line lost
    // or split on the way would shift it.
    QCOMPARE(window.watches.Row(manyLines + 1).FolderPath, QByteArray("/w4999"));
}

namespace {
// A device whose first read gives `data` and whose next one fails, as a disk
// that fails part-way through the file would.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(QByteArray data) : data_(std::move(data)) {}

protected:
    // All of the data has to fit into the first read: what goes beyond max is not given later, as
    // the second call reports the error. That error is -1 and not 0, since 0 could pass for a
    // normal end.
    qint64 readData(char* out, qint64 max) override
    {
        if (served_) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        served_ = true;
        const qint64 count = qMin<qint64>(max, data_.size());
        memcpy(out, data_.constData(), size_t(count));
        return count;
    }
    // QIODevice declares this pure virtual, so it must exist; the device is only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    bool served_ = false;
};
} // namespace

void TestSettingsRead::readErrorKeepsWhatWasRead()
{
    FailingDevice device(TenZeros + "\"/a\",\"A\",\"\"\r\n\"/b\",\"B\",\"\"\r\n");
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the reader's
    // requests reach readData directly.
    QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    FakeWindow window;

    // ReadSettings takes any QIODevice, which lets the failing one stand in for the file. The
    // error has to reach the caller as a FileError, but only after the lines already received have
    // been applied: both watches are there, and so is the top of 0 from the first header line.
    QVERIFY_THROWS_EXCEPTION(FileError, SettingsFile::ReadSettings(device, window));
    QCOMPARE(window.WatchTriples(), (QList<QByteArrayList>{{"/a", "A", ""}, {"/b", "B", ""}}));
    QCOMPARE(window.top, 0);
}

void TestSettingsRead::trimSpaces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("trimmed");

    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("   ") << QByteArray("");
    QTest::newRow("both ends") << QByteArray("  a b  ") << QByteArray("a b");
    // Only blanks are removed, and only from the ends. This text begins and ends with a tab, so
    // the blanks inside it stay as well.
    QTest::newRow("tabs stay") << QByteArray("\t a \t") << QByteArray("\t a \t");
}

void TestSettingsRead::trimSpaces()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, trimmed);
    // Changes its argument in place. QFETCH gives a local copy, so the row's own data is
    // untouched.
    TrimSpaces(text);
    QCOMPARE(text, trimmed);
}

BYTETALLY_TEST_MAIN(TestSettingsRead)
#include "tst_SettingsRead.moc"
