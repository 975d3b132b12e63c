// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PrometheusText.h"

#include "cli/TopFolders.h"
#include "core/Utf8Sequence.h"
#include "platform/FileError.h"
#include "platform/FileSaver.h"

#include <QSet>
#include <vector>

namespace {

// The bytes of a path or description as a label value between the quotes.
// Valid UTF-8 is kept as it is, control characters too, so that the label of
// a UTF-8 path is the path itself; a byte that is not part of valid UTF-8
// becomes the text \xNN (upper-case hex), so that the file is always valid
// UTF-8. Then the escapes the format requires: backslash, double quote, line
// feed. A name holding the text "\xFF" and one holding the byte 0xFF give the
// same label; the first of them is kept (see Text).
QByteArray LabelValue(const QByteArray& bytes)
{
    QByteArray text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto lead = uchar(bytes[at]);
        const qsizetype length = lead < 0x80 ? 1 : Utf8SequenceLength(bytes, at);
        if (length == 0) {
            text += "\\\\x" + QByteArray::number(lead, 16).rightJustified(2, '0').toUpper();
            ++at;
            continue;
        }
        if (length > 1) {
            text.append(bytes.constData() + at, length);
        } else if (lead == '\\') {
            text += "\\\\";
        } else if (lead == '"') {
            text += "\\\"";
        } else if (lead == '\n') {
            text += "\\n";
        } else {
            text += char(lead);
        }
        at += length;
    }
    return text;
}

QByteArray Seconds(qint64 milliseconds)
{
    return QByteArray::number(double(milliseconds) / 1000, 'f', 3);
}

void Family(QByteArray& text, const char* name, const char* help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + '\n';
    text += QByteArray("# TYPE ") + name + " gauge\n";
}

// A watch as it appears in the file: its labels, written once.
struct Series
{
    const CountResult* result;
    QByteArray labels;      // {path="...",description="..."}
    QByteArray escapedPath; // the path label's value
};

// The folders of a watch that get series: those down to `depth` levels
// below it, the largest SubfolderSeriesBound; `leftOut` says how many more
// there were.
std::vector<FolderTotals::Index> Subfolders(const FolderTotals& totals, int depth,
                                            qsizetype& leftOut)
{
    const std::vector<int> depths = TopFolders::Depths(totals);
    std::vector<FolderTotals::Index> folders;
    for (FolderTotals::Index folder = 1; folder < totals.Count(); ++folder) {
        if (depths[folder] <= depth)
            folders.push_back(folder);
    }
    const size_t bound = PrometheusText::SubfolderSeriesBound;
    leftOut = qsizetype(folders.size() > bound ? folders.size() - bound : 0);
    return TopFolders::LargestFirst(totals, std::move(folders), bound);
}

// The two subfolder families, each watch's subfolders largest first.
void AppendSubfolders(QByteArray& text, const QList<Series>& series, int depth)
{
    struct Lines
    {
        QByteArray size;
        QByteArray allocated;
    };
    Lines lines;
    for (const Series& s : series) {
        const WatchCount& count = s.result->Count;
        if (s.result->State != WatchCounter::Status::Counted || !count.Folders)
            continue;
        const FolderTotals& totals = *count.Folders;
        qsizetype leftOut = 0;
        const std::vector<FolderTotals::Index> folders = Subfolders(totals, depth, leftOut);
        if (leftOut > 0)
            lines.size += "# bytetally: " + QByteArray::number(leftOut) + " subfolders of " +
                          s.escapedPath + " left out, past the bound of " +
                          QByteArray::number(PrometheusText::SubfolderSeriesBound) +
                          " a watch; the largest are kept\n";
        // Two names may give one label (see LabelValue): the first is kept.
        QSet<QByteArray> labels;
        for (const FolderTotals::Index folder : folders) {
            const QByteArray label = "{path=\"" + s.escapedPath + "\",subfolder=\"" +
                                     LabelValue(totals.RelativePath(folder)) + "\"}";
            if (labels.contains(label))
                continue;
            labels.insert(label);
            lines.size += "bytetally_subfolder_size_bytes" + label + ' ' +
                          QByteArray::number(totals.Bytes(folder)) + '\n';
            lines.allocated += "bytetally_subfolder_allocated_bytes" + label + ' ' +
                               QByteArray::number(totals.Allocated(folder)) + '\n';
        }
    }
    Family(text, "bytetally_subfolder_size_bytes",
           "Apparent size of the files in a folder inside the watched folder (st_size, hard "
           "links once a watch, where the count met them first), in bytes.");
    text += lines.size;
    Family(text, "bytetally_subfolder_allocated_bytes",
           "Disk space a folder inside the watched folder takes (blocks in use, folders "
           "included, hard links once a watch), in bytes.");
    text += lines.allocated;
}

} // namespace

namespace PrometheusText {

QByteArray Text(const QList<CountResult>& results, const QDateTime& finished, bool compat,
                int depth)
{
    // A list may hold the same folder twice; two series with the same
    // labels are an error node_exporter logs at every scrape, serving only
    // one of them, so the first is kept.
    // The path alone decides, since node_directory_size_bytes has no other
    // label.
    QList<Series> series;
    QSet<QByteArray> paths;
    for (const CountResult& result : results) {
        const QByteArray path = LabelValue(result.Count.FolderPath);
        if (paths.contains(path))
            continue;
        paths.insert(path);
        series.append(
            {&result,
             "{path=\"" + path + "\",description=\"" + LabelValue(result.Count.Description) + "\"}",
             path});
    }
    const auto counted = [](const Series& s) {
        return s.result->State == WatchCounter::Status::Counted;
    };

    QByteArray text;
    const auto write = [&](const char* name, const char* help, auto value) {
        Family(text, name, help);
        for (const Series& s : series) {
            if (counted(s))
                text += name + s.labels + ' ' + value(*s.result) + '\n';
        }
    };
    write("bytetally_folder_size_bytes",
          "Apparent size of the files in the watched folder (st_size, hard links once), in bytes.",
          [](const CountResult& r) { return QByteArray::number(r.Count.Total); });
    write("bytetally_folder_allocated_bytes",
          "Disk space the watched folder takes (blocks in use, folders included, hard links "
          "once, less what the watch's patterns leave out), in bytes.",
          [](const CountResult& r) { return QByteArray::number(r.Count.Allocated); });
    write("bytetally_folder_entries", "Files and folders counted under the watched folder.",
          [](const CountResult& r) { return QByteArray::number(r.Count.Entries); });
    write("bytetally_folder_unreadable_folders",
          "Folders in the watched folder that could not be read; what they hold is not counted.",
          [](const CountResult& r) { return QByteArray::number(r.Count.UnreadableFolders); });
    write("bytetally_folder_count_seconds", "How long the count of the watched folder took.",
          [](const CountResult& r) { return Seconds(r.Count.DurationMs); });

    Family(text, "bytetally_folder_up",
           "1 when the watched folder was counted, 0 when it is missing or cannot be opened.");
    for (const Series& s : series)
        text += "bytetally_folder_up" + s.labels + (counted(s) ? " 1\n" : " 0\n");

    Family(text, "bytetally_last_count_timestamp_seconds",
           "When the count ended, in seconds since the epoch.");
    text +=
        "bytetally_last_count_timestamp_seconds " + Seconds(finished.toMSecsSinceEpoch()) + '\n';

    if (compat) {
        Family(text, "node_directory_size_bytes",
               "Disk space the folder takes (blocks in use, folders included), as du reports it; "
               "with the watch's patterns, as du --exclude does.");
        for (const Series& s : series) {
            if (counted(s))
                text += "node_directory_size_bytes{directory=\"" + s.escapedPath + "\"} " +
                        QByteArray::number(s.result->Count.Allocated) + '\n';
        }
    }
    if (depth > 0)
        AppendSubfolders(text, series, depth);
    return text;
}

bool Write(const QString& fileName, const QByteArray& text, QString& error)
{
    try {
        // node_exporter reads the file as a user of its own: readable by all,
        // whatever the umask or the mode of the file it replaces. Never in
        // place, so that the collector never reads half a file.
        FileSaver(fileName).ReadableByAll().Save(text);
    } catch (const FileError& failure) {
        error = QStringLiteral("cannot write %1: %2").arg(fileName, failure.description());
        return false;
    }
    return true;
}

} // namespace PrometheusText
