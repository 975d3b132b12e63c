// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryStore.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryWriter.h"

#include <limits>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Reads run on the caller's thread. WAL lets them read beside a writer
// without waiting; only a program that locks the whole file makes them wait,
// and not for long.
constexpr int ReadBusyTimeoutMs = 250;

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
            if (c == '"')
                line += '"';
            line += c;
        }
        line += '"';
    } else {
        line += field;
    }
}

} // namespace

QString HistoryStore::PathBeside(const QString& settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QLatin1String(FileName));
}

HistoryStore::HistoryStore(const QString& filePath, QObject* parent)
    : QObject(parent), filePath_(filePath), writer_(std::make_shared<HistoryWriter>(filePath))
{
    // The writer calls this on its thread while the store lives (the
    // destructor takes it back first); the signals come out on this one.
    writer_->SetNotify([this](bool errorChanged, bool recorded) {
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

bool HistoryStore::Keeping() const
{
    return writer_->Keeping();
}

bool HistoryStore::Start()
{
    HistoryDatabase db(filePath_, HistoryDatabase::NewConnectionName("start"));
    if (!db.Open(true, true, ReadBusyTimeoutMs)) {
        ReportReadError(db.ErrorText());
        return false;
    }
    db.Close();
    const bool hadError = !ErrorText().isEmpty();
    writer_->ClearErrors();
    writer_->Begin();
    if (hadError)
        emit errorChanged();
    return true;
}

void HistoryStore::Record(const QList<WatchCount>& counts)
{
    writer_->Submit(counts);
}

void HistoryStore::Flush()
{
    writer_->Flush();
}

QList<HistorySample> HistoryStore::Samples(const QByteArray& folderPath, const QDateTime& from,
                                           const QDateTime& to) const
{
    QList<HistorySample> samples;
    if (!Keeping())
        return samples;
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
        return out.write(buffer) == buffer.size();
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
                     written = out.write(buffer) == buffer.size();
                     buffer.clear();
                 }
                 return written;
             });
    return read && written && out.write(buffer) == buffer.size();
}

bool HistoryStore::Read(const char* purpose, const QString& sql, const QVariantList& values,
                        const std::function<bool(const QSqlQuery&)>& row) const
{
    HistoryDatabase db(filePath_, HistoryDatabase::NewConnectionName(purpose));
    if (!db.Open(false, false, ReadBusyTimeoutMs)) {
        ReportReadError(db.ErrorText());
        return false;
    }
    if (!db.Empty()) {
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
        while (query.next() && row(query)) {
        }
    }
    ReportReadError({});
    return true;
}

QString HistoryStore::ErrorText() const
{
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
    if (!writer_->SetReadError(text))
        return;
    auto* self = const_cast<HistoryStore*>(this);
    QMetaObject::invokeMethod(
        self, [self] { emit self->errorChanged(); }, Qt::QueuedConnection);
}
