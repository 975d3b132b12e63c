// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/WatchOptionsFile.h"

#include "core/Utf8Sequence.h"
#include "platform/FileError.h"
#include "platform/FileSaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Keeps watch options by folder path, in memory and in a text file that PathBeside puts in the
// settings file's folder. Load reads the bytes, skips the parse when they equal known_, and
// otherwise takes over only a complete parse; a failure leaves no options and its reason in
// problem_. Save runs Load first, changes a copy of the map, writes what Text makes of it and
// adopts the copy once the write has returned. Text and Parse are counterparts, with Escaped and
// Unescaped carrying paths and patterns through one line each.
constexpr char ExcludeKey[] = "exclude=";
constexpr char HexDigits[] = "0123456789ABCDEF";

// The unsigned type keeps the shift from going negative for bytes above 0x7F: 0xE9 gives indexes
// 14 and 9, so \xE9.
void AppendHex(QByteArray& out, uchar byte)
{
    out += "\\x";
    out += HexDigits[byte >> 4];
    out += HexDigits[byte & 0x0F];
}

// Gives -1 for a character that is no hexadecimal digit, which Unescaped tests for. Both cases are
// read, though AppendHex writes capitals.
int HexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// Each line starts with #, so Parse skips them all. Text puts them at the head of every save;
// other comments are not held in the map and so are not written again.
const QByteArray Header =
    "# Bytetally: the options of each watch, under its folder's path in [ ].\n"
    "# Options of a folder that is no longer watched are kept here, so that\n"
    "# the folder finds them when it is watched again.\n"
    "# exclude= is a pattern the count leaves out, as .gitignore writes them.\n"
    "# Escapes: \\\\ a backslash, \\n \\r \\t, \\xHH any other byte; a blank\n"
    "# at either end is \\x20.\n";

// The file as the user is told of it: the whole path, wherever he started.
QString ShownName(const QString& fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

WatchOptionsFile::WatchOptionsFile(QString fileName) : fileName_(std::move(fileName)) {}

QString WatchOptionsFile::PathBeside(const QString& settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QLatin1String(FileName));
}

// The reference points into options_ or at the shared empty value. One into options_ holds only
// until a Load or Save replaces the map.
const WatchOptions& WatchOptionsFile::Of(const QByteArray& folderPath) const
{
    static const WatchOptions none;
    const auto found = options_.find(folderPath);
    return found == options_.end() ? none : found->second;
}

void WatchOptionsFile::Load()
{
    const std::optional<QByteArray> text = ReadText();
    // What was read or written last holds as it stands: no parse again.
    if (text && known_ && *text == *known_)
        return;
    // Cleared before the outcome is known, so a missing or faulty file leaves no stale options,
    // and without known_ the next Load parses afresh.
    options_.clear();
    known_.reset();
    if (!text)
        return;
    int line = 0;
    QString fault;
    std::map<QByteArray, WatchOptions> read;
    if (!Parse(*text, read, line, fault)) {
        problem_ = QCoreApplication::translate("WatchOptionsFile", "%1, line %2: %3")
                       .arg(ShownName(fileName_))
                       .arg(line)
                       .arg(fault);
        return;
    }
    options_ = std::move(read);
    known_ = *text;
}

// No value means either no file or a failed read; problem_ tells them apart, being empty when the
// file is simply missing.
std::optional<QByteArray> WatchOptionsFile::ReadText()
{
    problem_.clear();
    // A link to a missing file is no file yet: the first save makes it.
    if (!QFileInfo::exists(fileName_))
        return std::nullopt;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly)) {
        problem_ = QStringLiteral("%1: %2").arg(ShownName(fileName_), file.errorString());
        return std::nullopt;
    }
    QByteArray text = file.readAll();
    // readAll returns whatever it got before an error, so this check keeps a partial text from
    // being parsed as the whole file.
    if (file.error() != QFileDevice::NoError) {
        problem_ = QStringLiteral("%1: %2").arg(ShownName(fileName_), file.errorString());
        return std::nullopt;
    }
    return text;
}

void WatchOptionsFile::Save(const QByteArray& folderPath, const WatchOptions& options)
{
    // Read again first: what was written by hand since the last reading is
    // kept, and a file that no longer reads is not saved over.
    Load();
    if (!CanSave())
        throw FileError(fileName_,
                        QCoreApplication::translate(
                            "WatchOptionsFile", "The file does not read, and is not saved over: %1")
                            .arg(problem_));
    // Changes go to a copy: if the save throws, options_ and known_ still match what Load read.
    std::map<QByteArray, WatchOptions> changed = options_;
    if (options.Empty())
        changed.erase(folderPath);
    else
        changed[folderPath] = options;
    // Without options and without a file, there is nothing to keep.
    if (changed.empty() && !QFileInfo(fileName_).exists() && !QFileInfo(fileName_).isSymLink()) {
        options_ = std::move(changed);
        return;
    }
    QByteArray text = Text(changed);
    FileSaver(fileName_).AllowInPlace().Save(text);
    options_ = std::move(changed);
    // Remembering the bytes just written lets the next Load recognise them and skip the parse.
    known_ = std::move(text);
}

QByteArray WatchOptionsFile::Text(const std::map<QByteArray, WatchOptions>& options)
{
    QByteArray text = Header;
    for (const auto& [folder, watch] : options) {
        if (watch.Empty())
            continue;
        // A ] inside a path needs no escape, since Parse looks only at the first and last
        // character: /a]b is written [/a]b] and reads back whole.
        text += '[' + Escaped(folder) + "]\n";
        for (const QByteArray& pattern : watch.Patterns())
            text += ExcludeKey + Escaped(pattern) + '\n';
    }
    return text;
}

// Stops at the first fault, with faultLine counted from 1. The result is filled only after the
// last line, so a failed parse leaves it empty.
bool WatchOptionsFile::Parse(const QByteArray& text, std::map<QByteArray, WatchOptions>& options,
                             int& faultLine, QString& fault)
{
    options.clear();
    // current points into this map while more folders are added, which relies on std::map keeping
    // its elements in place on insertion.
    std::map<QByteArray, QByteArrayList> patterns;
    std::map<QByteArray, int> firstLine;
    QByteArrayList* current = nullptr;
    const QByteArrayList lines = text.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        faultLine = int(index + 1);
        QByteArray line = lines[index];
        // A line end an editor on another system wrote; the writer escapes
        // every carriage return of a text.
        if (line.endsWith('\r'))
            line.chop(1);
        // Trimming serves this test only. The line itself keeps its blanks, so one before [ or
        // exclude= makes the line a fault.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        QByteArray value;
        if (line.startsWith('[')) {
            if (line.size() < 2 || !line.endsWith(']')) {
                fault = QCoreApplication::translate("WatchOptionsFile",
                                                    "a folder's line must end in ]");
                return false;
            }
            if (!Unescaped(line.mid(1, line.size() - 2), value, fault))
                return false;
            // Compared after unescaping, so two spellings of one path, such as [/a] and [/\x61],
            // count as the same folder.
            if (const auto seen = firstLine.find(value); seen != firstLine.end()) {
                fault =
                    QCoreApplication::translate(
                        "WatchOptionsFile", "the folder is listed a second time (first on line %1)")
                        .arg(seen->second);
                return false;
            }
            firstLine[value] = faultLine;
            current = &patterns[value];
            continue;
        }
        if (!line.startsWith(ExcludeKey)) {
            // colour=red has its = at 6 and is reported by name; =red (0) and a line without =
            // (-1) get the general message.
            const qsizetype equals = line.indexOf('=');
            fault = equals > 0 ? QCoreApplication::translate("WatchOptionsFile",
                                                             "\"%1\" is no option of a watch")
                                     .arg(QString::fromUtf8(line.left(equals)))
                               : QCoreApplication::translate(
                                     "WatchOptionsFile",
                                     "the line is no [folder], no option and no # comment");
            return false;
        }
        if (!current) {
            fault = QCoreApplication::translate("WatchOptionsFile",
                                                "an option before the first [folder]");
            return false;
        }
        // sizeof counts the closing zero byte, 9 in all, so 8 characters are skipped and
        // exclude=*.o leaves *.o.
        if (!Unescaped(line.mid(qsizetype(sizeof ExcludeKey) - 1), value, fault))
            return false;
        current->append(value);
    }
    // A folder listed without patterns gets no entry, so Of answers for it as for an unlisted one.
    for (auto& [folder, list] : patterns)
        if (!list.isEmpty())
            options[folder] = WatchOptions(std::move(list));
    return true;
}

QByteArray WatchOptionsFile::Escaped(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = uchar(bytes[at]);
        // Only outer blanks are escaped: a text of blank, a, blank, b becomes \x20a b. A single
        // byte counts as an end.
        const bool atEnd = at == 0 || at == bytes.size() - 1;
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == ' ' && atEnd) {
            // Editors and readers of the file would take it for no byte.
            AppendHex(out, byte);
        } else if (byte >= 0x80) {
            // A whole UTF-8 sequence is copied at once to stay readable; a byte that starts none
            // is written in hexadecimal, so any path survives.
            if (const qsizetype length = Utf8SequenceLength(bytes, at); length > 0) {
                out += bytes.mid(at, length);
                at += length;
                continue;
            }
            AppendHex(out, byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, byte);
        } else {
            out += char(byte);
        }
        ++at;
    }
    return out;
}

// On failure, bytes holds what was decoded before the fault, so callers must not use it.
bool WatchOptionsFile::Unescaped(const QByteArray& text, QByteArray& bytes, QString& fault)
{
    bytes.clear();
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            bytes += text[at];
            continue;
        }
        const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
        switch (kind) {
        case '\\':
            bytes += '\\';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x': {
            // A digit past the end of the text counts as -1, so a cut-off \x4 fails like \xZZ
            // does.
            const int high = at + 2 < text.size() ? HexValue(text[at + 2]) : -1;
            const int low = at + 3 < text.size() ? HexValue(text[at + 3]) : -1;
            if (high < 0 || low < 0) {
                fault = QCoreApplication::translate(
                    "WatchOptionsFile", "\\x must be followed by two hexadecimal digits");
                return false;
            }
            bytes += char(high * 16 + low);
            // Passes the two digits; the steps after the switch and in the loop pass the backslash
            // and the x, four bytes in all.
            at += 2;
            break;
        }
        default:
            fault = kind == '\0'
                        ? QCoreApplication::translate("WatchOptionsFile",
                                                      "a lone \\ at the end of the line")
                        : QCoreApplication::translate(
                              "WatchOptionsFile", "\\%1 is no escape; a backslash is written \\\\")
                              .arg(QString::fromUtf8(text.mid(at + 1, 1)));
            return false;
        }
        ++at;
    }
    return true;
}
