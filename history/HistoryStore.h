// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "history/HistoryReduction.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class HistoryWriter;
class QIODevice;
class QSqlQuery;

// One row of a watch's history.
struct HistorySample
{
    QDateTime Time; // UTC, to the second
    qint64 Total = 0;
    quint64 Entries = 0;
    quint32 UnreadableFolders = 0;
    bool Full = true;
};

// The first and the last row of a watch in a stretch of time.
struct HistorySpan
{
    qint64 FirstTime = 0; // seconds since the epoch, UTC
    qint64 FirstTotal = 0;
    qint64 LastTime = 0;
};

// A watched folder the history has rows for.
struct HistoryWatch
{
    QByteArray FolderPath;
    QByteArray Description; // the latest one recorded
};

// The history of the watches' totals, an SQLite file beside the settings
// file. The file's presence means history is kept: without it nothing is
// created until Start() is called. Faults in the file never reach the
// caller as errors: the store stops writing, keeps what it could not write
// for a later try, and says what is wrong in ErrorText().
class HistoryStore : public QObject
{
    Q_OBJECT

public:
    static constexpr char FileName[] = "Bytetall-history.sqlite";

    // The history file beside the settings file `settingsFile`.
    static QString PathBeside(const QString& settingsFile);

    // Opens the history at `filePath` if the file is there; never creates it.
    explicit HistoryStore(const QString& filePath, QObject* parent = nullptr);
    ~HistoryStore() override;

    QString FilePath() const;
    // True while history is kept: the file was there, or Start() made it.
    bool Keeping() const;
    // Creates the file and starts keeping history. False, with ErrorText()
    // set, when it cannot.
    bool Start();

    // Adds one pass's counts: a row for each watch whose total changed or
    // whose last row is an hour old or more, then thins rows older than 30
    // days (one per hour per watch) and than a year (one per day). One
    // transaction; never blocks the caller on the file.
    void Record(const QList<WatchCount>& counts);
    // Waits until everything recorded so far is written or has failed
    // (tests, the benchmark).
    void Flush();
    // Writes what is recorded and ends the writer, waiting at most `bound`
    // (the end of the program). False when the file holds it up: the writer
    // is left to end on its own, and the file stays whole whatever becomes
    // of its write, since a pass's rows go in one transaction, which SQLite
    // drops on the next opening if it was not committed.
    bool Stop(std::chrono::milliseconds bound);

    // The rows of the watch `folderPath` from `from` to `to` (inclusive),
    // oldest first.
    QList<HistorySample> Samples(const QByteArray& folderPath, const QDateTime& from,
                                 const QDateTime& to) const;
    // The first and last rows of `folderPath` from `from` to `to` (seconds,
    // inclusive) into `span`, nothing when it has none there. False, with
    // the fault reported, when the file cannot be read.
    bool Span(const QByteArray& folderPath, qint64 from, qint64 to,
              std::optional<HistorySpan>& span) const;
    // Adds the rows of `folderPath` from `from` to `to` (seconds, inclusive)
    // to `into`, whose rows must all be older. The rows are read in up to
    // `slices` stretches at once, each on a thread and a connection of its
    // own; none is held in memory but the reduction's. Safe on any thread
    // while the store lives. Stops early, returning false, once `cancel` is
    // set; false too, with the fault reported, when the file cannot be read.
    bool Reduce(const QByteArray& folderPath, qint64 from, qint64 to, HistoryReduction& into,
                int slices, const std::atomic<bool>& cancel) const;
    // Every watch that has rows, in the order first recorded.
    QList<HistoryWatch> Watches() const;

    // Writes every row as CSV: a header line, then one line per row with the
    // time in ISO 8601 UTC, path, description, bytes, entries and folders
    // not read. Paths and descriptions are written as their bytes. False,
    // with ErrorText() set, when the history cannot be read.
    bool ExportCsv(QIODevice& out) const;

    // What is wrong with the history file, in words; empty when nothing is.
    QString ErrorText() const;

    // How long the transaction of the last pass written took, in
    // nanoseconds, timed on the writer thread (the benchmark's figure).
    qint64 LastWriteNanoseconds() const;
    // The same write's processor time on the writer thread, which other
    // programs' load does not lengthen.
    qint64 LastWriteCpuNanoseconds() const;
    // How long the last copy of the write-ahead log into the file took, done
    // on the writer thread after a commit every so many passes.
    qint64 LastCheckpointNanoseconds() const;

signals:
    // A pass's rows were written.
    void recorded();
    // ErrorText() changed.
    void errorChanged();

private:
    // A fault met reading on this thread, or none; errorChanged() follows
    // through the event loop when the text changes.
    void ReportReadError(const QString& text) const;
    // Runs the query `sql` with `values` bound, on a connection of its own,
    // and hands each row to `row`, which returns false to stop. A file with
    // no history yet has no rows. False, with the fault reported, when the
    // file cannot be read.
    bool Read(const char* purpose, const QString& sql, const QVariantList& values,
              const std::function<bool(const QSqlQuery&)>& row) const;

    QString filePath_;
    // Writes on a thread of its own; shared with that thread, which may
    // outlive the store when the file holds it up (see the destructor).
    std::shared_ptr<HistoryWriter> writer_;
};
