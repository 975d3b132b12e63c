// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountReport.h"

#include "core/ProgramState.h"
#include "counting/SizeToolTip.h"

#include <array>
#include <QLocale>
#include <QString>
#include <QStringDecoder>

namespace {

// The window shows "Not found!" for a path that names a file; a count on
// the command line can say what it found.
constexpr char NotAFolderText[] = "Not a folder!";
// A path no system call takes, as du says "File name too long".
constexpr char NameTooLongText[] = "Name too long!";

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

const char* StatusName(CountResult::Status status)
{
    switch (status) {
    case CountResult::Status::Ok:
        return "ok";
    case CountResult::Status::NotFound:
        return "not_found";
    case CountResult::Status::NotAFolder:
        return "not_a_folder";
    case CountResult::Status::NameTooLong:
        return "name_too_long";
    case CountResult::Status::NoAccess:
        return "no_access";
    case CountResult::Status::NotCounted:
        return "not_counted";
    }
    return "ok";
}

QString SizeText(const CountResult& result)
{
    switch (result.State) {
    case CountResult::Status::NotFound:
        return QString::fromLatin1(ProgramState::NotFoundText);
    case CountResult::Status::NotAFolder:
        return QString::fromLatin1(NotAFolderText);
    case CountResult::Status::NameTooLong:
        return QString::fromLatin1(NameTooLongText);
    case CountResult::Status::NoAccess:
        return QString::fromLatin1(ProgramState::NoAccessText);
    case CountResult::Status::NotCounted:
        return QStringLiteral("Not counted");
    case CountResult::Status::Ok:
        break;
    }
    return SizeToolTip::Readable(result.Count.Total, QLocale::c());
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
        rows.append(
            {SizeToolTip::ReadablePath(count.Description), SizeText(result),
             result.State == CountResult::Status::Ok ? QString::number(count.Total) : QString(),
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
        line += ",\"entries\":" + QByteArray::number(count.Entries);
        line += ",\"unreadable_folders\":" + QByteArray::number(count.UnreadableFolders);
        line += ",\"seconds\":" + QByteArray::number(double(count.DurationMs) / 1000.0, 'f', 3);
        line += ",\"status\":\"" + QByteArray(StatusName(result.State)) + "\"}\n";
        text += line;
    }
    return text;
}

} // namespace CountReport
