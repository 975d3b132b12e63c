// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryWriter.h"

#include <limits>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// Reads run on the caller's thread. WAL lets them read beside a writer
// without waiting; only a program that locks the whole file makes them wait,
// and not for long.
constexpr int ReadBusyTimeoutMs = 250;

// The table holds whole seconds since 1970, and giving them back as UTC makes the ISO text in the
// export end in "Z": 86400 reads 1970-01-02T00:00:00Z.
QDateTime FromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled. Any other byte is written as it is.
void AppendCsvField(QByteArray& line, const QByteArray& field)
{
    if (field.contains(',') || field.contains('"') || field.contains('\r') ||
        field.contains('\n')) {
        line += '"';
        for (const char c : field) {
            // The field a"b,c is written as "a""b,c".
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    } else {
        line += field;
    }
}

// Rows between two looks at the cancel flag.
constexpr qint64 RowsPerCancelCheck = 4096;

// The connection's own SQLite handle: the driver hands it out, and a
// statement stepped on it directly costs a fraction of what a row through
// QSqlQuery costs, which matters at millions of rows.
sqlite3* Handle(const HistoryDatabase& db)
{
    const QVariant handle = db.Database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The id of the watch `folderPath`; 0 when it has none.
std::optional<qint64> WatchId(HistoryDatabase& db, const QByteArray& folderPath)
{
    QSqlQuery query(db.Database());
    query.prepare(QStringLiteral("SELECT id FROM watch WHERE path = ?"));
    query.addBindValue(folderPath.isNull() ? QByteArray("") : folderPath);
    if (!query.exec()) {
        db.Fail(query.lastError());
        return std::nullopt;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// Steps through the rows of watch `watch` from `from` to `to` into `into`.
// False when SQLite fails (the fault set on `db`) or once `cancel` is set.
bool ScanRows(HistoryDatabase& db, qint64 watch, qint64 from, qint64 to, HistoryReduction& into,
              const std::atomic<bool>& cancel)
{
    sqlite3* connection = Handle(db);
    if (!connection) {
        db.SetFault(HistoryDatabase::Fault::CannotOpen, QStringLiteral("no SQLite handle"));
        return false;
    }
    const auto fail = [&](int code) {
        db.Fail(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(connection)),
                          QSqlError::StatementError, QString::number(code)));
        return false;
    };
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(connection,
                                  "SELECT time, bytes FROM sample WHERE watch = ?1"
                                  " AND time BETWEEN ?2 AND ?3 ORDER BY time",
                                  -1, &statement, nullptr);
    if (code != SQLITE_OK)
        return fail(code);
    sqlite3_bind_int64(statement, 1, watch);
    sqlite3_bind_int64(statement, 2, from);
    sqlite3_bind_int64(statement, 3, to);
    qint64 rows = 0;
    bool cancelled = false;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        into.Add(sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1));
        if (++rows % RowsPerCancelCheck == 0 && cancel.load(std::memory_order_relaxed)) {
            cancelled = true;
            break;
        }
    }
    sqlite3_finalize(statement);
    if (cancelled)
        return false;
    return code == SQLITE_DONE || fail(code);
}

// Writes all of `bytes`: a write the file takes only part of (at a limit on
// its size, on a full disk) is followed by another, whose failure tells why.
bool WriteAll(QIODevice& out, const QByteArray& bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 count = out.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

QString HistoryStore::PathBeside(const QString& settingsFile)
{
    // Only a path is worked out here, nothing is created. A relative settings file is taken from
    // the current directory.
    return QFileInfo(settingsFile).absoluteDir().filePath(QLatin1String(FileName));
}

HistoryStore::HistoryStore(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath), writer_(std::make_shared<HistoryWriter>(filePath))
{
    // The writer calls this on its thread while the store lives (the
    // destructor takes it back first); the signals come out on this one.
    writer_->SetNotify([this](bool errorChanged, bool recorded) {
        // The writer calls this with its mutex held, and a slot may well call ErrorText(), which
        // takes the same mutex. Queueing lets the slot run later, without the lock. With the store
        // as context, a call still queued when the store is destroyed is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, errorChanged, recorded] {
                if (errorChanged)
                    emit this->errorChanged();
                if (recorded)
                    emit this->recorded();
            },
            Qt::QueuedConnection);
    });
    // Begin() counts as one submission, so the writer opens the file, and finds any fault in it,
    // before the first pass arrives.
    if (QFileInfo::exists(filePath_))
        writer_->Begin();
}

HistoryStore::~HistoryStore()
{
    // The last pass is written if it can be. The wait is bounded: the
    // writer's try waits at most its busy timeout for another program's
    // lock, and the rest is margin for the disk. A write stuck past that (a
    // hung network volume) is left to end on its own thread.
    Stop(std::chrono::milliseconds(3 * HistoryWriter::BusyTimeoutMs));
}

bool HistoryStore::Stop(std::chrono::milliseconds bound)
{
    if (writer_->Stop(bound))
        return true;
    qWarning("The history file %s did not answer; its last counts may be lost.",
             qPrintable(QDir::toNativeSeparators(filePath_)));
    return false;
}

QString HistoryStore::FilePath() const
{
    return filePath_;
}

// This can turn false by itself: the writer ends keeping when it finds the file deleted. Start()
// turns it on again.
bool HistoryStore::Keeping() const
{
    return writer_->Keeping();
}

bool HistoryStore::Start()
{
    // The file is made here, on the caller's thread, so that a failure is known at once. The
    // writer then opens its own connection, which never creates the file.
    HistoryDatabase db(filePath_, HistoryDatabase::NewConnectionName("start"));
    if (!db.Open(true, true, ReadBusyTimeoutMs)) {
        ReportReadError(db.ErrorText());
        return false;
    }
    db.Close();
    // This must be asked before ClearErrors(), which empties the text.
    const bool hadError = !ErrorText().isEmpty();
    writer_->ClearErrors();
    writer_->Begin();
    if (hadError)
        emit errorChanged();
    return true;
}

void HistoryStore::Record(const QList<WatchCount>& counts)
{
    // While history is not kept the writer drops the counts. A count without a valid finishing
    // time gets the present one.
    writer_->Submit(counts);
}

void HistoryStore::Flush()
{
    // A failed write ends the wait too, so a return does not mean that the rows are in the file.
    writer_->Flush();
}

QList<HistorySample> HistoryStore::Samples(const QByteArray& folderPath, const QDateTime& from,
                                           const QDateTime& to) const
{
    QList<HistorySample> samples;
    if (!Keeping())
        return samples;
    // A null array would be bound as NULL, which equals no path; the writer stores such a path as
    // an empty blob. An invalid date leaves its end of the range open, so two invalid dates give
    // the watch's whole history.
    const QVariantList values{
        folderPath.isNull() ? QByteArray("") : folderPath,
        from.isValid() ? from.toSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
        to.isValid() ? to.toSecsSinceEpoch() : std::numeric_limits<qint64>::max()};
    const bool read = Read(
        "reader",
        QStringLiteral("SELECT s.time, s.bytes, s.entries, s.unreadable, s.full FROM watch AS w"
                       " JOIN sample AS s ON s.watch = w.id WHERE w.path = ?"
                       " AND s.time BETWEEN ? AND ? ORDER BY s.time"),
        values, [&](const QSqlQuery& query) {
            samples.append({.Time = FromSeconds(query.value(0).toLongLong()),
                            .Total = query.value(1).toLongLong(),
                            .Entries = query.value(2).toULongLong(),
                            .UnreadableFolders = query.value(3).toUInt(),
                            .Full = query.value(4).toInt() != 0});
            return true;
        });
    if (!read)
        samples.clear();
    return samples;
}

bool HistoryStore::Span(const QByteArray& folderPath, qint64 from, qint64 to,
                        std::optional<HistorySpan>& span) const
{
    span.reset();
    if (!Keeping())
        return true;
    const QVariantList values{folderPath.isNull() ? QByteArray("") : folderPath, from, to};
    const QString rows = QStringLiteral(" FROM watch AS w JOIN sample AS s ON s.watch = w.id"
                                        " WHERE w.path = ? AND s.time BETWEEN ? AND ?");
    // Two seeks into the key, one at each end.
    const bool read =
        Read("reader", QStringLiteral("SELECT s.time, s.bytes") + rows + " ORDER BY s.time LIMIT 1",
             values,
             [&](const QSqlQuery& query) {
                 span = HistorySpan{query.value(0).toLongLong(), query.value(1).toLongLong(), 0};
                 return false;
             }) &&
        (!span ||
         Read("reader", QStringLiteral("SELECT s.time") + rows + " ORDER BY s.time DESC LIMIT 1",
              values, [&](const QSqlQuery& query) {
                  span->LastTime = query.value(0).toLongLong();
                  return false;
              }));
    if (!read)
        span.reset();
    return read;
}

bool HistoryStore::Reduce(const QByteArray& folderPath, qint64 from, qint64 to,
                          HistoryReduction& into, int slices, const std::atomic<bool>& cancel) const
{
    if (!Keeping() || from > to)
        return true;
    // Stretches that end on column boundaries, so that their reductions
    // join as one read would have made them.
    const qint64 width = into.ColumnSeconds();
    const qint64 firstColumn = (from - into.Origin()) / width;
    const qint64 columns = (to - into.Origin()) / width - firstColumn + 1;
    const qint64 count = std::clamp<qint64>(columns, 1, std::max(1, slices));
    std::vector<qint64> bounds;
    for (qint64 i = 0; i <= count; ++i)
        bounds.push_back(i == 0 ? from
                         : i == count
                             ? to + 1
                             : into.Origin() + (firstColumn + columns * i / count) * width);
    std::vector<HistoryReduction> parts(static_cast<size_t>(count), into.Emptied());
    std::vector<QString> faults(static_cast<size_t>(count));
    std::vector<char> done(static_cast<size_t>(count), 0);
    const auto readSlice = [&](size_t i) {
        HistoryDatabase db(filePath_, HistoryDatabase::NewConnectionName("plot"));
        if (!db.Open(false, false, ReadBusyTimeoutMs)) {
            faults[i] = db.ErrorText();
            return;
        }
        if (db.Empty()) {
            done[i] = 1;
            return;
        }
        const std::optional<qint64> watch = WatchId(db, folderPath);
        if (!watch) {
            faults[i] = db.ErrorText();
            return;
        }
        if (*watch == 0 || ScanRows(db, *watch, bounds[i], bounds[i + 1] - 1, parts[i], cancel))
            done[i] = 1;
        else
            faults[i] = db.ErrorText();
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts.size(); ++i)
        threads.emplace_back(readSlice, i);
    readSlice(0);
    for (std::thread& thread : threads)
        thread.join();
    if (cancel.load())
        return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!done[i]) {
            ReportReadError(faults[i]);
            return false;
        }
    }
    for (const HistoryReduction& part : parts)
        into.Add(part);
    ReportReadError({});
    return true;
}

QList<HistoryWatch> HistoryStore::Watches() const
{
    QList<HistoryWatch> watches;
    if (!Keeping())
        return watches;
    const bool read =
        Read("reader",
             QStringLiteral("SELECT path, description FROM watch AS w WHERE EXISTS("
                            "SELECT 1 FROM sample WHERE watch = w.id) ORDER BY id"),
             {}, [&](const QSqlQuery& query) {
                 watches.append({query.value(0).toByteArray(), query.value(1).toByteArray()});
                 return true;
             });
    if (!read)
        watches.clear();
    return watches;
}

bool HistoryStore::ExportCsv(QIODevice& out) const
{
    QByteArray buffer = "time,path,description,bytes,entries,unreadable_folders\r\n";
    if (!Keeping())
        return WriteAll(out, buffer);
    bool written = true;
    const bool read =
        Read("export",
             QStringLiteral("SELECT w.path, w.description, s.time, s.bytes, s.entries, s.unreadable"
                            " FROM watch AS w JOIN sample AS s ON s.watch = w.id"
                            " ORDER BY w.path, s.time"),
             {}, [&](const QSqlQuery& query) {
                 buffer +=
                     FromSeconds(query.value(2).toLongLong()).toString(Qt::ISODate).toLatin1();
                 buffer += ',';
                 AppendCsvField(buffer, query.value(0).toByteArray());
                 buffer += ',';
                 AppendCsvField(buffer, query.value(1).toByteArray());
                 buffer += ',' + QByteArray::number(query.value(3).toLongLong()) + ',' +
                           QByteArray::number(query.value(4).toULongLong()) + ',' +
                           QByteArray::number(query.value(5).toUInt()) + "\r\n";
                 if (buffer.size() >= 64 * 1024) {
                     written = WriteAll(out, buffer);
                     buffer.clear();
                 }
                 return written;
             });
    return read && written && WriteAll(out, buffer);
}

bool HistoryStore::Read(const char* purpose, const QString& sql, const QVariantList& values,
                        const std::function<bool(const QSqlQuery&)>& row) const
{
    HistoryDatabase db(filePath_, HistoryDatabase::NewConnectionName(purpose));
    if (!db.Open(false, false, ReadBusyTimeoutMs)) {
        ReportReadError(db.ErrorText());
        return false;
    }
    // Without tables the query could not be prepared, so an empty database counts as read, with no
    // rows.
    if (!db.Empty()) {
        // The query is confined to this block so that it is gone before `db`: Qt wants no query
        // left on a connection that is removed.
        QSqlQuery query(db.Database());
        query.setForwardOnly(true);
        query.prepare(sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            db.Fail(query.lastError());
            ReportReadError(db.ErrorText());
            return false;
        }
        // A row handler that stops early still makes Read() return true, so a caller that must
        // know keeps its own flag, as ExportCsv() does.
        while (query.next() && row(query)) {
        }
    }
    // A read that worked clears the fault of an earlier one.
    ReportReadError({});
    return true;
}

QString HistoryStore::ErrorText() const
{
    // A write fault hides a read fault while both stand.
    return writer_->ErrorText();
}

qint64 HistoryStore::LastWriteNanoseconds() const
{
    return writer_->LastWriteNanoseconds();
}

qint64 HistoryStore::LastWriteCpuNanoseconds() const
{
    return writer_->LastWriteCpuNanoseconds();
}

qint64 HistoryStore::LastCheckpointNanoseconds() const
{
    return writer_->LastCheckpointNanoseconds();
}

void HistoryStore::ReportReadError(const QString& text) const
{
    // False means the visible text is the same, for example because a write fault covers the new
    // read fault; then no signal is due.
    if (!writer_->SetReadError(text))
        return;
    auto* self = const_cast<HistoryStore*>(this);
    // Queued, so that no slot runs in the middle of a read, and a slot that reads again does not
    // recurse.
    QMetaObject::invokeMethod(
        self, [self] { emit self->errorChanged(); }, Qt::QueuedConnection);
}
