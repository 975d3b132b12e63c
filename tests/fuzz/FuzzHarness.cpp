// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzHarness.h"

#include "core/ProgramState.h"
#include "platform/FileSystem.h"
#include "settings/WatchOptionsFile.h"
#include "support/FakeWindow.h"
#include "watchlist/DefaultDescription.h"

#include <cstdio>
#include <cstdlib>
#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace FuzzHarness {

namespace {

// Aborts rather than returning an error, so that a fuzzer sees a crash and can keep the input.
// Unlike assert, it also works in builds with NDEBUG.
void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The values compared between two readings. Column 1 is left out, since it follows from column 0
// and the grid's width.
struct Snapshot
{
    int top, left, clientWidth, clientHeight, column0;
    quint16 interval;
    QList<QByteArrayList> watches;
    bool operator==(const Snapshot&) const = default;
};

// The interval comes from the global State, not from the window, so a snapshot has to be taken
// before the next ReadBack resets State.
Snapshot Take(const FakeWindow& window)
{
    return {.top = window.top,
            .left = window.left,
            .clientWidth = window.clientWidth,
            .clientHeight = window.clientHeight,
            .column0 = window.columns[0],
            .interval = State.CountInterval,
            .watches = window.WatchTriples()};
}

// The number of watch lines in a settings file, counted on its own terms:
// the text up to the first character 26, split at each CR (and an LF right
// after it), or at each LF when that text holds no CR, less the ten header
// lines and the empty lines.
int WatchLineCount(const QByteArray& bytes)
{
    const QByteArray text =
        bytes.left(bytes.indexOf('\x1a') < 0 ? bytes.size() : bytes.indexOf('\x1a'));
    const char lineEnd = text.contains('\r') ? '\r' : '\n';
    int lines = 0;
    int watches = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(lineEnd, start);
        if (end < 0)
            end = text.size();
        // Empty lines count towards the ten header lines as well. After those ten, the lines "a",
        // "" and "b" are numbers 11 to 13 and give two watches.
        if (++lines > 10 && end > start)
            ++watches;
        start = end + 1;
        // Without this step the LF would open the next line, and an empty line would look filled
        // and count as a watch.
        if (lineEnd == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return watches;
}

// The text from header line 6 on: what the writer writes as it was read,
// where lines 1 to 5 may differ by the window's bounds.
QByteArray FromLineSix(const QByteArray& text)
{
    qsizetype at = 0;
    // Five steps, each past one CR LF. A text with fewer of them ends at -1 and gives an empty
    // result.
    for (int line = 1; line < 6 && at >= 0; ++line)
        at = text.indexOf("\r\n", at) < 0 ? -1 : text.indexOf("\r\n", at) + 2;
    return at < 0 ? QByteArray() : text.mid(at);
}

// Reads the fuzz input from the front: whole numbers and length-prefixed
// texts; past the end, zeros and empty texts.
class InputReader
{
public:
    explicit InputReader(const QByteArray& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return pos_ >= bytes_.size(); }

    // The count is in bytes, not bits, and at most 4, as the shift must stay below 32. The lowest
    // byte comes first: 0x10, 0x27 gives 0x2710, or 10000.
    quint32 Bits(int count)
    {
        quint32 value = 0;
        // Each byte goes through quint8 first: where char is signed, 0xFF would otherwise set all
        // the higher bits too.
        for (int i = 0; i < count; ++i)
            value |= quint32(quint8(Byte())) << (8 * i);
        return value;
    }

    // One byte gives the length, so a text has at most 255 bytes, and fewer where the input ends
    // before that.
    QByteArray Text()
    {
        const qsizetype length = qMin<qsizetype>(quint8(Byte()), bytes_.size() - pos_);
        const QByteArray text = bytes_.mid(pos_, length);
        pos_ += length;
        return text;
    }

private:
    char Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : '\0'; }

    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

// Qt's largest widget size: header values are held to it when read.
constexpr qint64 LargestExtent = 16777215;

// Held on both sides, as a window may lie left of or above the origin: -20000000 becomes
// -16777215.
int Position(qint32 value)
{
    return int(qBound(-LargestExtent, qint64(value), LargestExtent));
}

// Unlike a position, a size cannot be negative: -5 becomes 0.
int Size(qint32 value)
{
    return int(qBound(qint64(0), qint64(value), LargestExtent));
}

// Reads `text` as a settings file into `window`, from a fresh program state;
// true when the reader finds it as the writer would write it.
bool ReadBack(const QByteArray& text, FakeWindow& window)
{
    // This also wipes the interval of the caller, who has to save it beforehand if it is still
    // needed.
    State = ProgramState{};
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return SettingsFile::ReadSettings(buffer, window);
}

// One folder serves every input of the process. It is made at the first call and removed at exit,
// so the fuzzer does not create one per run.
const QByteArray& ScratchFolder()
{
    static QTemporaryDir dir;
    static const QByteArray path = QFile::encodeName(dir.path());
    return path;
}

} // namespace

void CheckSettingsFile(const QByteArray& bytes)
{
    // The fuzzer reads its inputs by relative paths: the folder it runs in
    // must be its own again afterwards.
    const QByteArray caller = FileSystem::CurrentDirectory();
    const auto back = qScopeGuard([&] { FileSystem::SetCurrentDirectory(caller); });
    Require(FileSystem::SetCurrentDirectory(ScratchFolder()), "scratch folder");
    {
        // The relative name lands in the scratch folder entered above. Truncate matters because
        // the folder is shared: the tail of a longer earlier input would remain. The block closes
        // the file before it is loaded.
        QFile file(QStringLiteral("Bytetall.ini"));
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the input");
        Require(file.write(bytes) == bytes.size(), "write the input");
    }

    State = ProgramState{};
    FakeWindow first;
    first.settingsFile.LoadSettings(first);
    const Snapshot read = Take(first);
    Require(first.watches.WatchCount() == WatchLineCount(bytes),
            "one watch per non-empty line after the ten header lines");
    // No watch gives 2 rows, one watch also 2, and five give 6.
    Require(first.watches.RowCount() == qMax(2, first.watches.WatchCount() + 1),
            "a grid row per watch, and one blank row when there is none");

    // The text has to be made before ReadBack, which resets the State that holds the interval.
    const QByteArray written = SettingsFile::SettingsText(first);
    Require(written.endsWith("\r\n") && written.count("\r\n") == 10 + read.watches.size(),
            "one CR LF line per header value and per watch");
    FakeWindow second;
    Require(ReadBack(written, second), "what is written reads as written: it gets no backup");
    Require(Take(second) == read, "what is written reads back the same");

    FakeWindow third;
    const bool asWritten = ReadBack(bytes, third);
    Require(Take(third) == read, "the reader reads a device as it reads the file");
    if (bytes == written)
        Require(asWritten, "a file as the writer writes it gets no backup");
    // An empty input is left out, since the written text has header lines that it lacks.
    if (asWritten && !bytes.isEmpty())
        Require(FromLineSix(bytes) == FromLineSix(written),
                "a file that gets no backup is written back as it was, but for geometry a window "
                "cannot have");
}

// Goes the other way round from CheckSettingsFile: the input supplies the values rather than the
// file text. The first 22 bytes are the numbers, and the rest is read as watches of three texts
// each.
void CheckRoundTrip(const QByteArray& bytes)
{
    InputReader input(bytes);
    State = ProgramState{};
    FakeWindow saved;
    saved.top = qint32(input.Bits(4));
    saved.left = qint32(input.Bits(4));
    saved.clientWidth = qint32(input.Bits(4));
    saved.clientHeight = qint32(input.Bits(4));
    saved.columns[0] = qint32(input.Bits(4));
    State.CountInterval = quint16(input.Bits(2));
    QList<QByteArrayList> expected;
    while (!input.AtEnd()) {
        const QByteArray path = input.Text();
        const QByteArray description = input.Text();
        const QByteArray extra = input.Text();
        saved.watches.AddWatchRow(path, description, extra);
        // A watch added without a description is expected back with its path in that place.
        expected.append({path, description.isEmpty() ? path : description, extra});
    }
    // Saved here because ReadBack below replaces State.
    const quint16 interval = State.CountInterval;

    const QByteArray written = SettingsFile::SettingsText(saved);
    // The two counts together rule out a lone CR, even when a path or description holds that byte.
    Require(written.count('\r') == 10 + expected.size() &&
                written.count("\r\n") == 10 + expected.size(),
            "no CR but the one ending each line");
    // Character 26 ends the text for a reader, so one inside a watch would cut off all that
    // follows.
    Require(!written.contains('\x1a'), "no character 26");

    FakeWindow loaded;
    Require(ReadBack(written, loaded), "what is written reads as written: it gets no backup");
    Require(loaded.WatchTriples() == expected, "every byte of every text reads back");
    Require(loaded.top == Position(saved.top) && loaded.left == Position(saved.left),
            "the position reads back, held to a window's bounds");
    Require(loaded.clientWidth == Size(saved.clientWidth) &&
                loaded.clientHeight == Size(saved.clientHeight),
            "the client size reads back, held to a window's bounds");
    Require(loaded.columns[0] == Size(saved.columns[0]) &&
                loaded.columns[1] == loaded.GridWidth() - loaded.columns[0],
            "the column widths read back");
    Require(State.CountInterval == interval, "the interval reads back");
}

void CheckWatchOptions(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    std::map<QByteArray, WatchOptions> options;
    // The lowest bit of the first byte picks the way in: even bytes parse the rest as text, odd
    // ones build the options directly. Both ways then share the round trip below.
    if ((bytes[0] & 1) == 0) {
        int line = 0;
        QString fault;
        if (!WatchOptionsFile::Parse(bytes.mid(1), options, line, fault)) {
            Require(line >= 1 && line <= bytes.count('\n') + 1 && !fault.isEmpty(),
                    "a fault names a line of the file and what is wrong");
            return;
        }
    } else {
        // The reader keeps a reference: the bytes must outlive it.
        const QByteArray rest = bytes.mid(1);
        InputReader input(rest);
        while (!input.AtEnd()) {
            const QByteArray folder = input.Text();
            QByteArrayList patterns;
            // An empty text ends a folder's patterns. Past the end of the input each text is
            // empty, so this loop ends there too.
            for (QByteArray pattern = input.Text(); !pattern.isEmpty(); pattern = input.Text())
                patterns.append(pattern);
            // Folders without patterns are not entered, and a folder that comes up again replaces
            // its earlier patterns.
            if (!patterns.isEmpty())
                options[folder] = WatchOptions(patterns);
        }
    }
    const QByteArray written = WatchOptionsFile::Text(options);
    std::map<QByteArray, WatchOptions> read;
    int line = 0;
    QString fault;
    Require(WatchOptionsFile::Parse(written, read, line, fault), "what is written reads");
    Require(read == options, "every folder and pattern reads back byte for byte");
    Require(WatchOptionsFile::Text(read) == written, "written again, the text is the same");
}

void CheckDefaultDescription(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const bool upperDrive = bytes[0] & 1;
    const QByteArray path = bytes.mid(1);
    const QByteArray description = DefaultDescription(path, upperDrive);
    Require(description.contains(" on "), "\" on \" joins the parts");
    // "/a/b" has to start with "b on ". A path ending in a slash has an empty last component and
    // starts with " on ".
    if (path.startsWith('/'))
        Require(description.startsWith(path.mid(path.lastIndexOf('/') + 1) + " on "),
                "the last component comes first");
}

} // namespace FuzzHarness
