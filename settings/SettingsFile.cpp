// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFile.h"

#include "core/MainWindowPort.h"
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "settings/TrimSpaces.h"
#include "watchlist/WatchList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

// Splits a file into lines by the settings file's rules: a line ends at CR,
// one LF right after it is skipped, any other LF belongs to the line, and
// character 26 ends the file. Reads in chunks, so a line may be of any length
// and a read error surfaces at the line it interrupts.
class LineReader
{
public:
    explicit LineReader(QIODevice& device) : device_(device) {}

    bool AtEnd() { return !Fill(); }

    QByteArray ReadLine()
    {
        QByteArray line;
        while (Fill()) {
            const qsizetype cr = buffer_.indexOf('\r', pos_);
            if (cr < 0) {
                line.append(buffer_.constData() + pos_, buffer_.size() - pos_);
                pos_ = buffer_.size();
                continue;
            }
            line.append(buffer_.constData() + pos_, cr - pos_);
            pos_ = cr + 1;
            if (Fill() && buffer_[pos_] == '\n')
                ++pos_;
            return line;
        }
        return line;
    }

private:
    // Makes sure an unread byte is buffered; false at the end of the file.
    bool Fill()
    {
        while (pos_ >= buffer_.size()) {
            if (ended_)
                return false;
            buffer_.resize(ChunkSize);
            const qint64 count = device_.read(buffer_.data(), ChunkSize);
            if (count < 0)
                throw FileError(device_.errorString());
            buffer_.resize(count);
            pos_ = 0;
            const qsizetype stop = buffer_.indexOf(EndOfFile);
            if (stop >= 0) {
                buffer_.truncate(stop);
                ended_ = true;
            } else if (count == 0) {
                ended_ = true;
            }
        }
        return true;
    }

    static constexpr qsizetype ChunkSize = 64 * 1024;
    QIODevice& device_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool ended_ = false;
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

void AddWatchLine(QByteArray line, bool controlEscapes, WatchList& watches)
{
    TrimSpaces(line);
    const QByteArray path = TakeField(line, controlEscapes);
    TrimSpaces(line);
    QByteArray description = TakeField(line, controlEscapes);
    if (description.isEmpty())
        description = path;
    TrimSpaces(line);
    // The third field is the rest of the line, commas and quotes included;
    // only its surrounding quotes go, and only a quoted one has escapes.
    if (line.startsWith(Quote)) {
        line.remove(0, 1);
        if (line.endsWith(Quote))
            line.chop(1);
        line = UnescapeExtra(line, controlEscapes);
    }
    watches.AddWatchRow(path, description, line);
}

// True when a text of the watches holds a carriage return or character 26,
// which only a file marked with ControlEscapesMark can carry.
bool NeedsControlEscapes(const WatchList& watches)
{
    const auto holdsControl = [](const QByteArray& text) {
        return text.contains(CarriageReturn) || text.contains(EndOfFile);
    };
    for (int row = 1; row <= watches.WatchCount(); ++row) {
        const Watch& watch = watches.Row(row);
        if (holdsControl(watch.FolderPath) || holdsControl(watch.Description) ||
            holdsControl(watch.Extra))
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

// Makes sure the bytes are on the disk before the new file replaces the old
// one; a late write error (a full disk, say) shows here.
void SyncToDisk(QFileDevice& file)
{
    if (::fsync(file.handle()) != 0)
        throw FileError(QString::fromLocal8Bit(std::strerror(errno)));
}

FileError SystemError()
{
    return FileError(QString::fromLocal8Bit(std::strerror(errno)));
}

// True when `fileName` is an existing file whose folder (that of the file a
// link leads to) this process may not add files to, so that no temporary
// file can be made beside it.
bool FolderRefusesNewFiles(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (!file.isFile())
        return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(file.canonicalFilePath()).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Writes `text` over the file's old bytes and then cuts the file to its
// length. Not atomic, but it writes to blocks the file already holds before
// it needs new ones, so a save no longer than the old file goes through on a
// full disk. Every step is checked.
void RewriteInPlace(const QString& fileName, const QByteArray& text)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError();
    try {
        for (qsizetype written = 0; written < text.size();) {
            const ssize_t count =
                ::pwrite(fd, text.constData() + written, size_t(text.size() - written), written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count == 0)
                errno = EIO;
            if (count <= 0)
                throw SystemError();
            written += count;
        }
        if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0)
            throw SystemError();
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw SystemError();
}

void AppendNumberLine(QByteArray& out, qint64 value)
{
    out.append(QByteArray::number(value)).append("\r\n");
}

} // namespace

SettingsFile::SettingsFile(const QString& fileName, Folder folder)
    : fileName_(fileName), folder_(folder)
{}

void SettingsFile::LoadSettings(MainWindowPort& window)
{
    QFile file(fileName_);
    if (!file.exists()) {
        window.Watches().AddWatchRow(FileSystem::RootFolder(), FileSystem::RootFolderDescription(),
                                     {});
        return;
    }
    readFailed_ = true;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(file.errorString());
    ReadSettings(file, window);
    readFailed_ = false;
}

void SettingsFile::ReadSettings(QIODevice& file, MainWindowPort& window)
{
    LineReader reader(file);
    bool controlEscapes = false;
    for (int lineNumber = 1; !reader.AtEnd(); ++lineNumber) {
        const QByteArray line = reader.ReadLine();
        if (lineNumber == ControlEscapesLine)
            controlEscapes = line == ControlEscapesMark;
        if (lineNumber <= HeaderLineCount) {
            // A line that is no number changes nothing but still counts.
            if (const auto value = HeaderNumber(line))
                ApplyHeaderValue(lineNumber, *value, window);
        } else if (!line.isEmpty()) {
            AddWatchLine(line, controlEscapes, window.Watches());
        }
    }
}

QByteArray SettingsFile::SettingsText(const MainWindowPort& window)
{
    QByteArray text;
    AppendNumberLine(text, window.Top());
    AppendNumberLine(text, window.Left());
    AppendNumberLine(text, window.ClientWidth());
    AppendNumberLine(text, window.ClientHeight());
    AppendNumberLine(text, window.ColumnWidth(WatchList::DescriptionColumn));
    AppendNumberLine(text, State.CountInterval);
    const WatchList& watches = window.Watches();
    for (int line = 7; line < ControlEscapesLine; ++line)
        AppendNumberLine(text, 0);
    text.append(NeedsControlEscapes(watches) ? ControlEscapesMark : "0").append("\r\n");

    for (int row = 1; row <= watches.WatchCount(); ++row) {
        const Watch& watch = watches.Row(row);
        AppendQuoted(text, watch.FolderPath);
        text.append(',');
        AppendQuoted(text, watch.Description);
        text.append(',');
        AppendQuoted(text, watch.Extra);
        text.append("\r\n");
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
    KeepUnreadFile();
    const QByteArray text = SettingsText(window);
    // Unbuffered, so that every write error shows at once: a buffered
    // QSaveFile loses an error that only comes up when its buffer is flushed
    // at commit, and then puts the truncated file in place of the old one.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (FolderRefusesNewFiles(fileName_)) {
            RewriteInPlace(fileName_, text);
            return;
        }
        throw FileError(file.errorString());
    }
    for (qsizetype written = 0; written < text.size();) {
        const qint64 count = file.write(text.constData() + written, text.size() - written);
        if (count <= 0)
            throw FileError(file.errorString());
        written += count;
    }
    SyncToDisk(file);
    if (!file.commit())
        throw FileError(file.errorString());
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
            throw SystemError();
        if (slash < 0)
            return;
    }
}

void SettingsFile::KeepUnreadFile()
{
    if (!readFailed_)
        return;
    if (QFile::exists(fileName_)) {
        const QString backup = fileName_ + QStringLiteral(".bak");
        QFile::remove(backup);
        // A second name for the same bytes needs no read access, so even a
        // file that could not be read is kept; copying is the fallback.
        bool kept = false;
        kept = ::link(QFile::encodeName(fileName_).constData(),
                      QFile::encodeName(backup).constData()) == 0;
        if (!kept) {
            QFile original(fileName_);
            if (!original.copy(backup))
                throw FileError(QCoreApplication::translate(
                                    "SettingsFile", "Could not keep the unreadable %1 as %2: %3")
                                    .arg(fileName_, backup, original.errorString()));
        }
    }
    readFailed_ = false;
}
