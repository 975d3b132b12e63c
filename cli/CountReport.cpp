// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountReport.h"

#include "cli/TopFolders.h"
#include "counting/SizeToolTip.h"
#include "walk/FolderTotals.h"

#include <array>
#include <QLocale>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <utility>

namespace {

// The bytes as text, each byte of a sequence that is not valid UTF-8 as
// U+FFFD. A leading byte order mark stays a character of the name.
QString DecodedText(const QByteArray& bytes)
{
    // Stateless makes a sequence cut short at the end of the bytes come out as U+FFFD at once; a
    // decoder with state would hold it back for a next call, and the end of the name would vanish
    // without a trace.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void AppendJsonString(QByteArray& line, const QString& text)
{
    line += '"';
    // Goes through the UTF-8 bytes, not the characters: whatever JSON needs escaped is a single
    // ASCII byte, and the bytes of longer sequences pass through unchanged.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            line += "\\\"";
            break;
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            if (uchar(c) < 0x20)
                line += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            else
                line += c;
        }
    }
    line += '"';
}

// "name": text, and "name_base64": bytes when the text does not give the
// bytes back.
void AppendJsonName(QByteArray& line, const char* name, const QByteArray& bytes)
{
    const QString text = DecodedText(bytes);
    line += '"' + QByteArray(name) + "\":";
    AppendJsonString(line, text);
    // Encoding the text again is the test for loss: a byte 0xFF decodes to U+FFFD, which encodes
    // as EF BF BD, so the two differ and the base64 is added. A name that really holds U+FFFD
    // comes back equal and gets none.
    if (text.toUtf8() != bytes)
        line += ",\"" + QByteArray(name) + "_base64\":\"" + bytes.toBase64() + '"';
}

const char* StatusName(WatchCounter::Status status)
{
    using Status = WatchCounter::Status;
    // Without a default label the compiler can warn when a new status has no case here. The two
    // that break out share the name after the switch.
    switch (status) {
    case Status::Counted:
        return "ok";
    case Status::NotFound:
        return "not_found";
    case Status::NotAFolder:
        return "not_a_folder";
    case Status::NameTooLong:
        return "name_too_long";
    case Status::NoAccess:
        return "no_access";
    case Status::OutOfDescriptors:
    case Status::Stopped:
        break;
    }
    return "not_counted";
}

QString SizeText(const CountResult& result)
{
    if (result.State != WatchCounter::Status::Counted)
        return WatchCounter::StatusText(result.State);
    return SizeToolTip::Readable(result.Count.Total, QLocale::c());
}

// "exclusions": the patterns the count applied, as a list of texts.
void AppendJsonPatterns(QByteArray& line, const ExclusionRules& exclusions)
{
    line += "\"exclusions\":[";
    bool first = true;
    for (const std::string& pattern : exclusions.Patterns()) {
        // exchange hands back the old value and leaves false, so the first item gets no comma and
        // each later one does.
        if (!std::exchange(first, false))
            line += ',';
        AppendJsonString(line, DecodedText(QByteArray::fromStdString(pattern)));
    }
    line += ']';
}

// The values index Row::columns, and Path, being last, is also the number of columns padded to a
// common width. A new padded column therefore goes before Path, and every row built below needs a
// text for it.
enum Column
{
    Description,
    Size,
    Bytes,
    Path
};

// A row of the table: the first three columns, then the path column as what
// comes before the path (a folder's share and indent), the path, which alone
// is cut to fit, and what comes after it.
struct Row
{
    // The Path entry stays empty in every row; that column's text is in the three fields below.
    std::array<QString, Path + 1> columns;
    QString lead;
    QString path;
    QString tail;
};

// A folder's mark as the table and the JSON name it.
struct MarkNames
{
    FolderTotals::Mark mark;
    const char* table;
    const char* json;
};

// The order here is the order of the marks in both the table and the JSON. A mark with no entry
// here is dropped from both without notice.
const std::array<MarkNames, 5>& MarkTable()
{
    static const std::array<MarkNames, 5> names{{
        {FolderTotals::Unreadable, "unreadable", "unreadable"},
        {FolderTotals::ReadInPart, "read in part", "read_in_part"},
        {FolderTotals::NotEntered, "not entered", "not_entered"},
        {FolderTotals::MissingBelow, "not all read below", "missing_below"},
        {FolderTotals::LeftOut, "some left out", "left_out"},
    }};
    return names;
}

// Characters as a terminal takes them, one a code point.
qsizetype Characters(const QString& text)
{
    // A character beyond U+FFFF takes two QChars; skipping the low surrogate counts the pair once,
    // which agrees with how MiddleCut measures.
    qsizetype count = 0;
    for (const QChar c : text)
        count += c.isLowSurrogate() ? 0 : 1;
    return count;
}

// Cuts `path` so that it and `tail` take at most `room` characters; the
// path keeps 12 of its own at the least, the tail being cut instead.
void FitToWidth(qsizetype room, QString& path, QString& tail)
{
    // With a path of 30 and a tail of 26, a room of 40 leaves 14 for the path, so the tail stays
    // whole. A room of 30 would leave 4, so the tail is cut to 18 and the path keeps 12.
    const qsizetype least = qMin<qsizetype>(Characters(path), 12);
    if (room - Characters(tail) < least) {
        // Negative when the columns before the path already fill the width. The tail is then
        // dropped, as it is at 1, where only the "…" would fit.
        const qsizetype tailRoom = room - least;
        tail = tailRoom > 1 ? CountReport::MiddleCut(tail, tailRoom) : QString();
    }
    path = CountReport::MiddleCut(path, qMax<qsizetype>(room - Characters(tail), 1));
}

QString UnreadText(quint32 unread)
{
    if (unread == 0)
        return {};
    return QStringLiteral("  (partial: %1 %2 not read)")
        .arg(unread)
        .arg(unread == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
}

double Share(qint64 bytes, qint64 total)
{
    // An empty watch has a total of 0; its folders get a share of 0 instead of a division by zero.
    return total > 0 ? double(bytes) / double(total) : 0.0;
}

void AppendFolderRows(QList<Row>& rows, const FolderTotals& totals, qint64 total, int top)
{
    // Selected chooses the folders and Tree puts them in display order with a depth for the
    // indent. The rows go into the same list as the watches' own, so their sizes count towards the
    // column widths too.
    for (const TopFolders::Line& line :
         TopFolders::Tree(totals, TopFolders::Selected(totals, top))) {
        const qint64 bytes = totals.Bytes(line.folder);
        // Six characters hold "100.0%", so smaller shares such as " 41.7%" line up under it.
        const QString share =
            (QString::number(100.0 * Share(bytes, total), 'f', 1) + '%').rightJustified(6);
        const QString marks = CountReport::FolderMarks(totals.Marks(line.folder));
        rows.append({{QString(), SizeToolTip::Readable(bytes, QLocale::c()), QString::number(bytes),
                      QString()},
                     share + QStringLiteral("  ") + QString(2 * line.depth, QLatin1Char(' ')),
                     SizeToolTip::ReadablePath(totals.RelativePath(line.folder)),
                     marks.isEmpty() ? QString() : QStringLiteral("  ") + marks});
    }
}

// "marks": the folder's marks by their names.
void AppendJsonMarks(QByteArray& line, quint8 marks)
{
    line += "\"marks\":[";
    bool first = true;
    for (const MarkNames& names : MarkTable()) {
        if (!(marks & names.mark))
            continue;
        if (!std::exchange(first, false))
            line += ',';
        line += '"' + QByteArray(names.json) + '"';
    }
    line += ']';
}

// "folders": the watch's folders, largest first.
void AppendJsonFolders(QByteArray& line, const CountResult& result, int top)
{
    const WatchCount& count = result.Count;
    line += "\"folders\":[";
    // For a watch that was not counted, or has no folder totals, the list is still written, but
    // empty.
    if (result.State == WatchCounter::Status::Counted && count.Folders) {
        const FolderTotals& totals = *count.Folders;
        bool first = true;
        for (const FolderTotals::Index folder : TopFolders::Selected(totals, top)) {
            if (!std::exchange(first, false))
                line += ',';
            line += '{';
            AppendJsonName(line, "path", totals.RelativePath(folder));
            line += ",\"bytes\":" + QByteArray::number(totals.Bytes(folder));
            line += ",\"allocated_bytes\":" + QByteArray::number(totals.Allocated(folder));
            line += ",\"entries\":" + QByteArray::number(totals.Entries(folder));
            line += ",\"share\":" +
                    QByteArray::number(Share(totals.Bytes(folder), count.Total), 'f', 6) + ',';
            AppendJsonMarks(line, totals.Marks(folder));
            line += '}';
        }
    }
    line += ']';
}

} // namespace

namespace CountReport {

// Gathers every row before writing any, because the padding of the first line depends on the
// longest text in the last.
QByteArray Table(const QList<CountResult>& results, int top, int width)
{
    QList<Row> rows{{{QStringLiteral("Description"), QStringLiteral("Size"),
                      QStringLiteral("Bytes"), QString()},
                     QString(),
                     QStringLiteral("Path"),
                     QString()}};
    for (const CountResult& result : results) {
        const WatchCount& count = result.Count;
        const bool counted = result.State == WatchCounter::Status::Counted;
        rows.append({{SizeToolTip::ReadablePath(count.Description), SizeText(result),
                      counted ? QString::number(count.Total) : QString(), QString()},
                     QString(),
                     SizeToolTip::ReadablePath(count.FolderPath),
                     UnreadText(count.UnreadableFolders)});
        if (top > 0 && counted && count.Folders)
            AppendFolderRows(rows, *count.Folders, count.Total, top);
    }
    // Must come before the widths are measured, or the column would stay as wide as the uncut
    // text. A width of 80 gives descriptions 20 characters, one of 40 gives 12; the heading, at
    // 11, always fits.
    if (width > 0) {
        // A long description would leave the paths no room.
        const qsizetype room = qMax<qsizetype>(width / 4, 12);
        for (Row& row : rows)
            row.columns[Description] = MiddleCut(row.columns[Description], room);
    }
    // Measured with size(), the same unit in which leftJustified and rightJustified pad below.
    std::array<qsizetype, Path> widths{};
    for (const Row& row : rows) {
        for (int column = 0; column < Path; ++column)
            widths[column] = qMax(widths[column], row.columns[column].size());
    }

    QByteArray text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const QString start =
            row.columns[Description].leftJustified(widths[Description]) + QStringLiteral("  ") +
            row.columns[Size].rightJustified(widths[Size]) + QStringLiteral("  ") +
            row.columns[Bytes].rightJustified(widths[Bytes]) + QStringLiteral("  ") + row.lead;
        QString path = row.path;
        QString tail = row.tail;
        // Row 0 is the heading, which is never cut. The padded columns and the lead are not cut
        // here either, so on a very narrow terminal a line can still be longer than the width.
        if (width > 0 && i > 0)
            FitToWidth(width - Characters(start), path, tail);
        text += (start + path + tail).toUtf8() + '\n';
    }
    return text;
}

QString FolderMarks(quint8 marks)
{
    QStringList said;
    for (const MarkNames& names : MarkTable()) {
        if (marks & names.mark)
            said.append(QString::fromLatin1(names.table));
    }
    return said.isEmpty() ? QString() : QStringLiteral("(") + said.join(QStringLiteral(", ")) + ')';
}

QString MiddleCut(const QString& text, qsizetype room)
{
    // Works on whole code points, so that a cut cannot split a surrogate pair.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= room)
        return text;
    // One place goes to the "…". Cutting 20 characters to 10 keeps 9, the first 4 and the last 5.
    // With a room of 0 or less the "…" alone is left, so the result can be one character longer
    // than asked.
    const qsizetype kept = qMax<qsizetype>(room - 1, 0);
    const qsizetype head = kept / 2;
    const QList<uint> start = characters.first(head);
    const QList<uint> end = characters.last(kept - head);
    const auto text32 = [](const QList<uint>& part) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size());
    };
    return text32(start) + QChar(0x2026) + text32(end);
}

// The helpers write no comma around what they append; the commas between members are placed here.
// A watch that was not counted gets its line as well, with whatever figures its result holds, so a
// reader has to look at "status" before using them.
QByteArray JsonLines(const QList<CountResult>& results, int top)
{
    QByteArray text;
    for (const CountResult& result : results) {
        const WatchCount& count = result.Count;
        QByteArray line = "{";
        AppendJsonName(line, "path", count.FolderPath);
        line += ',';
        AppendJsonName(line, "description", count.Description);
        line += ",\"bytes\":" + QByteArray::number(count.Total);
        line += ",\"allocated_bytes\":" + QByteArray::number(count.Allocated);
        line += ",\"entries\":" + QByteArray::number(count.Entries);
        line += ",\"unreadable_folders\":" + QByteArray::number(count.UnreadableFolders);
        line += ',';
        AppendJsonPatterns(line, count.Exclusions);
        // Only when asked: every folder of a large watch would make a line of
        // megabytes.
        if (top > 0) {
            line += ',';
            AppendJsonFolders(line, result, top);
        }
        // Milliseconds to seconds with three decimals, which loses nothing: 1534 becomes 1.534.
        line += ",\"seconds\":" + QByteArray::number(double(count.DurationMs) / 1000.0, 'f', 3);
        line += ",\"status\":\"" + QByteArray(StatusName(result.State)) + "\"}\n";
        text += line;
    }
    return text;
}

} // namespace CountReport
