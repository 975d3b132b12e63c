// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountReport.h"

#include "counting/SizeToolTip.h"

#include <array>
#include <QLocale>
#include <QString>
#include <QStringDecoder>
#include <utility>

namespace {

// The bytes as text, each byte of a sequence that is not valid UTF-8 as
// U+FFFD. A leading byte order mark stays a character of the name.
QString DecodedText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void AppendJsonString(QByteArray& line, const QString& text)
{
    line += '"';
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
    if (text.toUtf8() != bytes)
        line += ",\"" + QByteArray(name) + "_base64\":\"" + bytes.toBase64() + '"';
}

const char* StatusName(WatchCounter::Status status)
{
    using Status = WatchCounter::Status;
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
        if (!std::exchange(first, false))
            line += ',';
        AppendJsonString(line, DecodedText(QByteArray::fromStdString(pattern)));
    }
    line += ']';
}

} // namespace

namespace CountReport {

QByteArray Table(const QList<CountResult>& results)
{
    enum
    {
        Description,
        Size,
        Bytes,
        Path,
        Columns
    };
    using Row = std::array<QString, Columns>;
    QList<Row> rows{{QStringLiteral("Description"), QStringLiteral("Size"), QStringLiteral("Bytes"),
                     QStringLiteral("Path")}};
    for (const CountResult& result : results) {
        const WatchCount& count = result.Count;
        rows.append({SizeToolTip::ReadablePath(count.Description), SizeText(result),
                     result.State == WatchCounter::Status::Counted ? QString::number(count.Total)
                                                                   : QString(),
                     SizeToolTip::ReadablePath(count.FolderPath)});
    }
    std::array<qsizetype, Columns> widths{};
    for (const Row& row : rows) {
        for (int column = 0; column < Columns; ++column)
            widths[column] = qMax(widths[column], row[column].size());
    }

    QByteArray text;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        QString line = row[Description].leftJustified(widths[Description]) + QStringLiteral("  ") +
                       row[Size].rightJustified(widths[Size]) + QStringLiteral("  ") +
                       row[Bytes].rightJustified(widths[Bytes]) + QStringLiteral("  ") + row[Path];
        if (i > 0) {
            const quint32 unread = results[i - 1].Count.UnreadableFolders;
            if (unread > 0)
                line +=
                    QStringLiteral("  (partial: %1 %2 not read)")
                        .arg(unread)
                        .arg(unread == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
        }
        text += line.toUtf8() + '\n';
    }
    return text;
}

QByteArray JsonLines(const QList<CountResult>& results)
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
        line += ",\"seconds\":" + QByteArray::number(double(count.DurationMs) / 1000.0, 'f', 3);
        line += ",\"status\":\"" + QByteArray(StatusName(result.State)) + "\"}\n";
        text += line;
    }
    return text;
}

} // namespace CountReport
