// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFile.h"

#include "core/MainWindowPort.h"
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "platform/FileSaver.h"
#include "platform/FileSystem.h"
#include "settings/TrimSpaces.h"
#include "watchlist/WatchList.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HeaderLineCount = 10;
constexpr char EndOfFile = 26;
constexpr char Quote = '"';
constexpr char CarriageReturn = 13;

// Inside a quoted field a double quote starts a two-byte escape: "" is a
// quote, "r a carriage return and "z character 26, the two bytes that would
// otherwise end the line or the file. "r and "z are escapes only in a file
// whose tenth line is ControlEscapesMark, which the writer puts there only
// when a text holds one of the two bytes: in any other file a quote followed
// by r or z reads as it always did, so no file written before changes.
constexpr char EscapedCarriageReturn = 'r';
constexpr char EscapedEndOfFile = 'z';
constexpr int ControlEscapesLine = 10;
constexpr char ControlEscapesMark[] = "1326";

// Qt's largest widget size (QWIDGETSIZE_MAX, spelt out here so that this
// code needs no widget header). No window is larger, and none is usefully
// further from the origin: stored geometry is held to it before use, which
// also keeps the column arithmetic within int.
constexpr qint32 LargestWindowExtent = 16777215;

// Splits a file into lines. Character 26 ends the file. A file with a
// carriage return before it reads by the old rules: a line ends at CR, one
// LF right after it is skipped, any other LF belongs to the line. A file
// without one, which the writer never makes (every line it writes ends in
// CR LF, and a CR in a text has its escape), has the line ends of a Linux
// editor: a line ends at LF. Reads in chunks and keeps every byte it read,
// so that a line may be of any length, a read error surfaces at the line it
// interrupts, and the whole text can be set against what the writer makes.
class LineReader
{
public:
    explicit LineReader(QIODevice& device) : device_(device) {}

    bool AtEnd() { return pos_ >= text_.size() && !ReadMore(); }

    QByteArray ReadLine()
    {
        const char end = LineEnd();
        qsizetype stop = text_.indexOf(end, pos_);
        while (stop < 0) {
            const qsizetype searched = text_.size();
            if (!ReadMore()) {
                stop = text_.size();
                break;
            }
            stop = text_.indexOf(end, searched);
        }
        const QByteArray line = text_.mid(pos_, stop - pos_);
        pos_ = qMin(stop + 1, text_.size());
        if (end == '\r' && stop < text_.size() && !AtEnd() && text_[pos_] == '\n')
            ++pos_;
        return line;
    }

    // Every byte read so far, up to the first character 26.
    const QByteArray& Text() const { return text_; }

    // Whether a character 26 was found, with whatever follows it unread.
    bool EndedAtCharacter26() const { return endedAt26_; }

private:
    // CR, or LF for a file in which no CR comes before the end; reads on
    // until either is known.
    char LineEnd()
    {
        while (!lineEnd_) {
            if (text_.indexOf('\r', searchedForCr_) >= 0)
                lineEnd_ = '\r';
            searchedForCr_ = text_.size();
            if (!lineEnd_ && !ReadMore())
                lineEnd_ = '\n';
        }
        return lineEnd_;
    }

    // Appends the next chunk of the file; false at its end.
    bool ReadMore()
    {
        if (ended_)
            return false;
        const qsizetype had = text_.size();
        text_.resize(had + ChunkSize);
        const qint64 count = device_.read(text_.data() + had, ChunkSize);
        if (count < 0) {
            text_.resize(had);
            throw FileError(device_.errorString());
        }
        text_.resize(had + count);
        const qsizetype stop = text_.indexOf(EndOfFile, had);
        if (stop >= 0) {
            text_.truncate(stop);
            ended_ = endedAt26_ = true;
        } else if (count == 0) {
            ended_ = true;
        }
        return text_.size() > had;
    }

    static constexpr qsizetype ChunkSize = 64 * 1024;
    QIODevice& device_;
    QByteArray text_;
    qsizetype pos_ = 0;
    qsizetype searchedForCr_ = 0;
    char lineEnd_ = 0;
    bool ended_ = false;
    bool endedAt26_ = false;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A header line's number: optional blanks, then an optionally signed decimal
// that fits 32 bits signed, or "$" and hexadecimal digits that fit 32 bits
// (taken as a 32-bit pattern). Anything else, trailing blanks included, is
// no number.
std::optional<qint32> HeaderNumber(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i < line.size() && line[i] == '$') {
        if (++i == line.size())
            return std::nullopt;
        quint64 value = 0;
        for (; i < line.size(); ++i) {
            const int digit = HexDigit(line[i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + quint64(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return qint32(quint32(value));
    }
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    if (i == line.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
        value = value * 10 + (line[i] - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// Header line `line` (1 to 10) takes effect at once, so that line 5 sees the
// grid as lines 3 and 4 have sized it.
void ApplyHeaderValue(int line, qint32 value, MainWindowPort& window)
{
    const qint32 position = qBound(-LargestWindowExtent, value, LargestWindowExtent);
    const qint32 size = qBound(0, value, LargestWindowExtent);
    switch (line) {
    case 1:
        window.setTop(position);
        break;
    case 2:
        window.setLeft(position);
        break;
    case 3:
        window.setClientWidth(size);
        break;
    case 4:
        window.setClientHeight(size);
        break;
    case 5:
        window.setColumnWidth(WatchList::DescriptionColumn, size);
        window.setColumnWidth(WatchList::SizeColumn, window.GridWidth() - size);
        break;
    case 6:
        State.CountInterval = quint16(quint32(value));
        break;
    default:
        break;
    }
}

// The byte that the escape of a double quote followed by `c` stands for, or
// nothing when the quote and `c` are no escape. "r and "z are escapes only
// with `controlEscapes`.
std::optional<char> Unescaped(char c, bool controlEscapes)
{
    switch (c) {
    case Quote:
        return Quote;
    case EscapedCarriageReturn:
        return controlEscapes ? std::optional(CarriageReturn) : std::nullopt;
    case EscapedEndOfFile:
        return controlEscapes ? std::optional(EndOfFile) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// Takes the first field off the front of `line`. A quoted field runs to the
// next double quote that starts no escape and may hold commas; a comma after
// it is dropped. Without a closing quote the field is empty and the line
// keeps everything after the opening quote. An unquoted field runs to the
// first comma, or to the end of the line, and has no escapes.
QByteArray TakeField(QByteArray& line, bool controlEscapes)
{
    if (line.startsWith(Quote)) {
        QByteArray field;
        for (qsizetype i = 1; i < line.size(); ++i) {
            if (line[i] != Quote) {
                field.append(line[i]);
            } else if (const auto byte = i + 1 < line.size()
                                             ? Unescaped(line[i + 1], controlEscapes)
                                             : std::nullopt) {
                field.append(*byte);
                ++i;
            } else {
                line.remove(0, i + 1);
                if (line.startsWith(','))
                    line.remove(0, 1);
                return field;
            }
        }
        line.remove(0, 1);
        return {};
    }
    const qsizetype comma = line.indexOf(',');
    if (comma < 0) {
        QByteArray field;
        field.swap(line);
        return field;
    }
    QByteArray field = line.left(comma);
    line.remove(0, comma + 1);
    return field;
}

// The escapes of a quoted third field, read from left to right. There a
// quote that starts no escape is an ordinary character, as it always was.
QByteArray UnescapeExtra(const QByteArray& text, bool controlEscapes)
{
    QByteArray extra;
    extra.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = text[i] == Quote && i + 1 < text.size()
                              ? Unescaped(text[i + 1], controlEscapes)
                              : std::nullopt;
        if (byte) {
            extra.append(*byte);
            ++i;
        } else {
            extra.append(text[i]);
        }
    }
    return extra;
}

// A watch line's three fields as the line gives them: the description
// before an empty one is replaced by the path.
struct WatchFields
{
    QByteArray path, description, extra;
};

WatchFields ParseWatchLine(QByteArray line, bool controlEscapes)
{
    TrimSpaces(line);
    WatchFields fields;
    fields.path = TakeField(line, controlEscapes);
    TrimSpaces(line);
    fields.description = TakeField(line, controlEscapes);
    TrimSpaces(line);
    // The third field is the rest of the line, commas and quotes included;
    // only its surrounding quotes go, and only a quoted one has escapes.
    if (line.startsWith(Quote)) {
        line.remove(0, 1);
        if (line.endsWith(Quote))
            line.chop(1);
        line = UnescapeExtra(line, controlEscapes);
    }
    fields.extra = line;
    return fields;
}

// True when a text holds a carriage return or character 26, which only a
// file marked with ControlEscapesMark can carry.
bool HoldsControl(const QByteArray& text)
{
    return text.contains(CarriageReturn) || text.contains(EndOfFile);
}

bool NeedsControlEscapes(const WatchList& watches)
{
    for (int row = 1; row <= watches.WatchCount(); ++row) {
        const Watch& watch = watches.Row(row);
        if (HoldsControl(watch.FolderPath) || HoldsControl(watch.Description) ||
            HoldsControl(watch.Extra))
            return true;
    }
    return false;
}

void AppendQuoted(QByteArray& out, const QByteArray& field)
{
    out.append(Quote);
    for (const char c : field) {
        switch (c) {
        case Quote:
            out.append(Quote).append(Quote);
            break;
        case CarriageReturn:
            out.append(Quote).append(EscapedCarriageReturn);
            break;
        case EndOfFile:
            out.append(Quote).append(EscapedEndOfFile);
            break;
        default:
            out.append(c);
        }
    }
    out.append(Quote);
}

void AppendNumberLine(QByteArray& out, qint64 value)
{
    out.append(QByteArray::number(value)).append("\r\n");
}

// The values of header lines 1 to 6 (top, left, client width and height,
// column width, interval), in the order they are written.
using HeaderValues = std::array<qint64, 6>;

// The ten header lines as the writer writes them.
void AppendHeader(QByteArray& out, const HeaderValues& values, bool controlEscapes)
{
    for (const qint64 value : values)
        AppendNumberLine(out, value);
    for (int line = 7; line < ControlEscapesLine; ++line)
        AppendNumberLine(out, 0);
    out.append(controlEscapes ? ControlEscapesMark : "0").append("\r\n");
}

// A watch line as the writer writes it.
void AppendWatchLine(QByteArray& out, const QByteArray& path, const QByteArray& description,
                     const QByteArray& extra)
{
    AppendQuoted(out, path);
    out.append(',');
    AppendQuoted(out, description);
    out.append(',');
    AppendQuoted(out, extra);
    out.append("\r\n");
}

// What a read took from a file, gathered as the writer would write it.
struct ReadRecord
{
    std::array<std::optional<qint64>, 6> header;
    QByteArray watchLines;
    bool controlInTexts = false;
};

// The value the writer puts on header line `line` (1 to 6) after reading
// `value` there: the interval as its low 16 bits, the geometry as read
// (the window may later hold it to what it can be, which loses nothing).
qint64 WrittenHeaderValue(int line, qint32 value)
{
    return line == 6 ? qint64(quint16(quint32(value))) : qint64(value);
}

// True when a save would write back every byte of the file read: when the
// file is, to the byte, what the writer makes of what was read, with nothing
// after a character 26; or when it held nothing at all. Any other file had
// lines the reader dropped or took other than the writer writes them (line
// ends, a header line that is no number or not as written, a zero-length
// line, a watch line not in its quoted form, ...), and is kept before the
// first save.
bool ReadAsWritten(const QByteArray& text, bool endedAt26, const ReadRecord& read)
{
    if (endedAt26)
        return false;
    if (text.isEmpty())
        return true;
    HeaderValues header;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!read.header[i])
            return false;
        header[i] = *read.header[i];
    }
    QByteArray written;
    written.reserve(text.size());
    AppendHeader(written, header, read.controlInTexts);
    written.append(read.watchLines);
    return written == text;
}

FileError SystemError(const QByteArray& path)
{
    return FileError(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SettingsFile::SettingsFile(const QString& fileName, Folder folder)
    : fileName_(fileName), folder_(folder)
{}

void SettingsFile::LoadSettings(MainWindowPort& window)
{
    QFile file(fileName_);
    // Links followed: a link to a missing file is no file either.
    if (!QFileInfo::exists(fileName_)) {
        window.Watches().AddWatchRow(FileSystem::RootFolder(), FileSystem::RootFolderDescription(),
                                     {});
        return;
    }
    keepOldFile_ = true;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(fileName_, file.errorString());
    try {
        keepOldFile_ = !ReadSettings(file, window);
    } catch (const FileError& error) {
        throw FileError(fileName_, error.description());
    }
}

QString SettingsFile::MissingTarget() const
{
    const QByteArray name = QFile::encodeName(fileName_);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        ::stat(name.constData(), &st) == 0 || errno != ENOENT)
        return {};
    return QFile::decodeName(FileSystem::LinkTarget(name));
}

bool SettingsFile::ReadSettings(QIODevice& file, MainWindowPort& window)
{
    LineReader reader(file);
    ReadRecord read;
    bool controlEscapes = false;
    for (int lineNumber = 1; !reader.AtEnd(); ++lineNumber) {
        const QByteArray line = reader.ReadLine();
        if (lineNumber == ControlEscapesLine)
            controlEscapes = line == ControlEscapesMark;
        if (lineNumber <= HeaderLineCount) {
            // A line that is no number changes nothing but still counts.
            const auto value = HeaderNumber(line);
            if (value)
                ApplyHeaderValue(lineNumber, *value, window);
            if (value && lineNumber <= int(read.header.size()))
                read.header[std::size_t(lineNumber - 1)] = WrittenHeaderValue(lineNumber, *value);
        } else if (!line.isEmpty()) {
            const WatchFields fields = ParseWatchLine(line, controlEscapes);
            window.Watches().AddWatchRow(
                fields.path, fields.description.isEmpty() ? fields.path : fields.description,
                fields.extra);
            AppendWatchLine(read.watchLines, fields.path, fields.description, fields.extra);
            read.controlInTexts = read.controlInTexts || HoldsControl(fields.path) ||
                                  HoldsControl(fields.description) || HoldsControl(fields.extra);
        }
    }
    return ReadAsWritten(reader.Text(), reader.EndedAtCharacter26(), read);
}

QByteArray SettingsFile::SettingsText(const MainWindowPort& window)
{
    const WatchList& watches = window.Watches();
    QByteArray text;
    AppendHeader(text,
                 {window.Top(), window.Left(), window.ClientWidth(), window.ClientHeight(),
                  window.ColumnWidth(WatchList::DescriptionColumn), State.CountInterval},
                 NeedsControlEscapes(watches));
    for (int row = 1; row <= watches.WatchCount(); ++row) {
        const Watch& watch = watches.Row(row);
        AppendWatchLine(text, watch.FolderPath, watch.Description, watch.Extra);
    }
    return text;
}

void SettingsFile::PrepareFolder() const
{
    if (folder_ == Folder::MadeOnSave)
        MakeFolder();
}

void SettingsFile::SaveSettings(const MainWindowPort& window)
{
    PrepareFolder();
    KeepOldFile();
    // In place where no new file can replace it, or where a new one would
    // not be its owner's: a save by root in a user's folder must leave the
    // user a file he can read and write.
    FileSaver(fileName_).AllowInPlace().Save(SettingsText(window));
}

void SettingsFile::MakeFolder() const
{
    // Made only now, not at start: a run that never saves leaves no trace.
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName_).absolutePath());
    // Each missing folder from the top down, so that every one made, not
    // only the last, gets mode 0700.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray path = slash < 0 ? folder : folder.left(slash);
        struct stat status;
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST &&
            !(::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)))
            throw SystemError(path);
        if (slash < 0)
            return;
    }
}

void SettingsFile::KeepOldFile()
{
    if (!keepOldFile_)
        return;
    if (QFile::exists(fileName_)) {
        // Beside the file a link leads to, which is the one a save replaces:
        // a copy of the link would lead to the new file.
        const QString target =
            QFile::decodeName(FileSystem::LinkTarget(QFile::encodeName(fileName_)));
        const QString backup = target + QStringLiteral(".bak");
        QFile::remove(backup);
        // A second name for the same bytes needs no read access, so even a
        // file that could not be read is kept, with its owner and mode;
        // copying is the fallback.
        const bool kept = ::link(QFile::encodeName(target).constData(),
                                 QFile::encodeName(backup).constData()) == 0;
        if (!kept) {
            QFile original(target);
            if (!original.copy(backup))
                throw FileError(QCoreApplication::translate("SettingsFile",
                                                            "Could not keep the old %1 as %2: %3")
                                    .arg(target, backup, original.errorString()));
        }
    }
    keepOldFile_ = false;
}
