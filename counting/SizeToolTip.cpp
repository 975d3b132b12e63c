// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"

#include "core/Utf8Sequence.h"
#include "counting/FormatTotal.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The sign comes from `change` alone, so `magnitude` must be the text of its absolute value. A
// change of 0 would get a plus sign, which is why Text handles that case before calling this.
QString Signed(const QLocale& locale, qint64 change, const QString& magnitude)
{
    return (change < 0 ? locale.negativeSign() : locale.positiveSign()) + magnitude;
}

// Both times are turned to local time before their dates are compared, so the day changes at local
// midnight. With `now` at 00:10, a time twenty minutes earlier is shown with its date.
QString Clock(const QDateTime& time, const QDateTime& now)
{
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("hh:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// 999 gives "999 ms" and 1000 gives "1.0 s" in a locale with a decimal point. Longer times stay in
// seconds.
QString Duration(const QLocale& locale, qint64 ms)
{
    if (ms < 1000)
        return locale.toString(ms) + QCoreApplication::translate("SizeToolTip", " ms");
    return locale.toString(double(ms) / 1000.0, 'f', 1) +
           QCoreApplication::translate("SizeToolTip", " s");
}

} // namespace

// Expects 0 or more: a negative number would take the first branch and come out as plain bytes
// whatever its size, so callers pass the magnitude and add the direction themselves.
QString SizeToolTip::Readable(qint64 bytes, const QLocale& locale)
{
    if (bytes < 1024)
        return locale.toString(bytes) +
               (bytes == 1 ? QCoreApplication::translate("SizeToolTip", " byte")
                           : QCoreApplication::translate("SizeToolTip", " bytes"));
    // Just below a unit's boundary one decimal would read "1,024.0 KiB":
    // shown as the next unit's "1.0 MiB" instead.
    for (qint64 unit = 1024; unit <= (qint64(1) << 50); unit *= 1024) {
        const qint64 next = unit * 1024;
        // A twentieth of a unit is half of the one decimal shown. For KiB it is 51 bytes, so from
        // 1,048,525 bytes (1023.95 KiB) up the value is raised to 1,048,576, while 1,048,524 still
        // reads as 1023.9 KiB.
        if (bytes < next && bytes >= next - unit / 20) {
            bytes = next;
            break;
        }
    }
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

// Goes through the raw bytes, since a path need not be valid UTF-8. Printable ASCII and whole
// UTF-8 sequences are kept; any other byte becomes a \x escape. A backslash in a name is not
// escaped, so the result is for display and cannot be turned back into the path.
QString SizeToolTip::ReadablePath(const QByteArray& path)
{
    QString text;
    for (qsizetype at = 0; at < path.size();) {
        const auto byte = uchar(path[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            text += QLatin1Char(char(byte));
            ++at;
            continue;
        }
        // Bytes below 0x80 that get here are control characters or 0x7F, and length 0 sends them
        // to the escape.
        qsizetype length = byte >= 0x80 ? Utf8SequenceLength(path, at) : 0;
        // U+0080 to U+009F, the C1 controls (CSI among them), act on a
        // terminal as the C0 ones do: each of their two bytes is escaped.
        if (length == 2 && byte == 0xC2 && uchar(path[at + 1]) < 0xA0)
            length = 0;
        if (length > 0) {
            text += QString::fromUtf8(path.constData() + at, length);
            at += length;
        } else {
            // Padding keeps two digits for each byte: a newline becomes \x0A. Only the digits are
            // put in upper case.
            text += QStringLiteral("\\x") +
                    QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
            // Only one byte is passed over, so the one after a broken sequence is judged afresh
            // and can still start a valid character.
            ++at;
        }
    }
    return text;
}

QString SizeToolTip::NotCountedForDescriptors()
{
    return QCoreApplication::translate("SizeToolTip",
                                       "Not counted: too many open files; it will be retried.");
}

QString SizeToolTip::MarkLine(const ChangeMark& mark, const QDateTime& now)
{
    const QLocale locale;
    // Readable needs a magnitude; the direction is told by the word chosen below.
    const QString size = Readable(mark.Change < 0 ? -mark.Change : mark.Change, locale);
    const QString at = Clock(mark.At, now);
    return mark.Change < 0
               ? QCoreApplication::translate("SizeToolTip", "Shrank %1 at %2").arg(size, at)
               : QCoreApplication::translate("SizeToolTip", "Grew %1 at %2").arg(size, at);
}

QString SizeToolTip::NameTooLong()
{
    return QCoreApplication::translate("SizeToolTip",
                                       "A name in the folder's path is longer than the system "
                                       "takes.");
}

// Builds the tooltip line by line, leaving out the parts that do not apply. `previousFinished` is
// read only when `previousTotal` is set.
QString SizeToolTip::Text(const WatchCount& count, const std::optional<qint64>& previousTotal,
                          const QDateTime& previousFinished, const std::optional<ChangeMark>& mark)
{
    // The locale FormatTotal writes the grid's totals in.
    const QLocale locale;
    const auto exact = [](qint64 bytes) {
        return QString::fromUtf8(FormatTotal(bytes)) +
               (bytes == 1 ? QCoreApplication::translate("SizeToolTip", " byte")
                           : QCoreApplication::translate("SizeToolTip", " bytes"));
    };
    QStringList lines;
    lines << Readable(count.Total, locale);
    lines << exact(count.Total);
    if (previousTotal) {
        const qint64 change = count.Total - *previousTotal;
        // The day is judged against the time of this count, not the time the tooltip is shown.
        const QString since = QCoreApplication::translate("SizeToolTip", " since ") +
                              Clock(previousFinished, count.Finished);
        if (change == 0) {
            lines << QCoreApplication::translate("SizeToolTip", "No change") + since;
        } else {
            const qint64 size = change < 0 ? -change : change;
            // Under a kibibyte both forms are the same bytes: said once.
            const QString readable =
                size < 1024 ? QString() : Signed(locale, change, Readable(size, locale)) + ", ";
            // The separator is part of `readable`, so a small change has no stray comma. From
            // 8,000 down to 5,000 bytes the line gives -2.9 KiB, then -3,000 bytes.
            lines << readable + Signed(locale, change, exact(size)) + since;
        }
    }
    if (mark)
        lines << MarkLine(*mark, count.Finished);
    lines << QCoreApplication::translate("SizeToolTip", "Counted at %1 in %2")
                 .arg(count.Finished.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                      Duration(locale, count.DurationMs));
    lines << QString::fromUtf8(FormatTotal(qint64(count.Entries))) +
                 (count.Entries == 1 ? QCoreApplication::translate("SizeToolTip", " entry")
                                     : QCoreApplication::translate("SizeToolTip", " entries"));
    lines << QCoreApplication::translate("SizeToolTip", "On disk: %1")
                 .arg(Readable(count.Allocated, locale));
    if (!count.Exclusions.Empty()) {
        QStringList patterns;
        for (const std::string& pattern : count.Exclusions.Patterns())
            patterns << ReadablePath(QByteArray::fromStdString(pattern));
        lines << QCoreApplication::translate("SizeToolTip", "Excluding: %1")
                     .arg(patterns.join(QStringLiteral(", ")));
    }
    lines << (count.Full ? QCoreApplication::translate("SizeToolTip", "Full walk")
                         : QCoreApplication::translate("SizeToolTip", "Change tracker"));
    if (count.Partial()) {
        lines << (count.UnreadableFolders == 1
                      ? QCoreApplication::translate("SizeToolTip",
                                                    "Incomplete: 1 folder could not be read:")
                      : QCoreApplication::translate("SizeToolTip",
                                                    "Incomplete: %1 folders could not be read:")
                            .arg(QString::fromUtf8(FormatTotal(count.UnreadableFolders))));
        for (const QByteArray& path : count.FirstUnreadable)
            lines << ReadablePath(path);
        // With 12 unreadable folders and 5 paths kept, the last line says "and 7 more".
        const qint64 more = qint64(count.UnreadableFolders) - count.FirstUnreadable.size();
        if (more > 0)
            lines << QCoreApplication::translate("SizeToolTip", "and %1 more")
                         .arg(QString::fromUtf8(FormatTotal(more)));
    }
    // Escaped newlines in paths and patterns keep each of them on its own line here.
    return lines.join(QLatin1Char('\n'));
}
