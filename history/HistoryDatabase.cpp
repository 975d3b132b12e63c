// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryDatabase.h"

#include <atomic>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The history's tables. Paths and descriptions are BLOBs so that names that
// are not UTF-8 keep their bytes. A sample's key is (watch, time): a watch's
// rows sit together in time order, which the thinning and the plot read by
// range. `thinned` keeps how far each thinning period has got, so that each
// pass thins only what newly crossed its boundary.
const char* const SchemaStatements[] = {
    "CREATE TABLE watch(id INTEGER PRIMARY KEY, path BLOB UNIQUE NOT NULL,"
    " description BLOB NOT NULL)",
    "CREATE TABLE sample(watch INTEGER NOT NULL, time INTEGER NOT NULL, bytes INTEGER NOT NULL,"
    " entries INTEGER NOT NULL, unreadable INTEGER NOT NULL, full INTEGER NOT NULL,"
    " PRIMARY KEY(watch, time)) WITHOUT ROWID",
    "CREATE TABLE thinned(period INTEGER PRIMARY KEY, until INTEGER NOT NULL)",
    "INSERT INTO thinned(period, until) VALUES(3600, 0), (86400, 0)",
};

QString Uri(const QString& filePath, bool create)
{
    // Any byte of the name survives: SQLite decodes the percent escapes.
    return QStringLiteral("file:") +
           QString::fromLatin1(QFile::encodeName(filePath).toPercentEncoding("/")) +
           (create ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw"));
}

} // namespace

HistoryDatabase::HistoryDatabase(const QString& filePath, const QString& connectionName)
    : filePath_(filePath), connectionName_(connectionName)
{}

HistoryDatabase::~HistoryDatabase()
{
    Close();
}

QString HistoryDatabase::NewConnectionName(const char* role)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("bytetally-history-%1-%2")
        .arg(QLatin1String(role))
        .arg(counter.fetch_add(1) + 1);
}

bool HistoryDatabase::Open(bool create, bool forWriting, int busyTimeoutMs)
{
    Close();
    fault_ = Fault::None;
    detail_.clear();
    empty_ = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
        registered_ = true;
        if (!db.isValid()) {
            SetFault(Fault::CannotOpen,
                     QCoreApplication::translate("HistoryDatabase",
                                                 "Qt's SQLite driver is not installed"));
            return false;
        }
        db.setDatabaseName(Uri(filePath_, create));
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open())
            return Fail(db.lastError());
    }
    open_ = true;
    return CheckOrCreateSchema(forWriting);
}

void HistoryDatabase::Close()
{
    if (!registered_)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
    registered_ = false;
    open_ = false;
}

bool HistoryDatabase::IsOpen() const
{
    return open_;
}

QSqlDatabase HistoryDatabase::Database() const
{
    return QSqlDatabase::database(connectionName_, false);
}

bool HistoryDatabase::CheckOrCreateSchema(bool forWriting)
{
    QSqlDatabase db = Database();
    QSqlQuery query(db);
    // The first read of the file: bytes that are not a database fail here,
    // before anything could be written to them.
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return Fail(query.lastError());
    const int applicationId = query.value(0).toInt();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return Fail(query.lastError());
    const int version = query.value(0).toInt();

    if (applicationId == 0 && version == 0) {
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
            return Fail(query.lastError());
        if (query.value(0).toLongLong() != 0) {
            SetFault(Fault::Foreign);
            return false;
        }
        empty_ = true;
    } else if (applicationId != ApplicationId) {
        SetFault(Fault::Foreign);
        return false;
    } else if (version > SchemaVersion) {
        SetFault(Fault::Newer);
        return false;
    } else if (version < 1) {
        SetFault(Fault::Foreign);
        return false;
    }
    query.finish();

    if (!forWriting)
        return true;

    if (empty_) {
        // A new file, or one made empty by hand: it gets the tables, in one
        // transaction that checks again that no one else made them first.
        // Small pages: a pass writes a row into the last page of each
        // watch's rows, so a commit writes as many pages as watches that
        // changed; a row takes about 30 bytes.
        if (!query.exec(QStringLiteral("PRAGMA page_size = 1024")) ||
            !query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return Fail(query.lastError());
        bool stillEmpty = query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) &&
                          query.next() && query.value(0).toLongLong() == 0;
        query.finish();
        bool ok = true;
        if (stillEmpty) {
            for (const char* statement : SchemaStatements)
                ok = ok && query.exec(QString::fromLatin1(statement));
            ok = ok && query.exec(QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
            ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
        }
        if (!ok) {
            const QSqlError error = query.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return Fail(error);
        }
        if (!query.exec(QStringLiteral("COMMIT"))) {
            const QSqlError error = query.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return Fail(error);
        }
        empty_ = false;
        if (!stillEmpty)
            return CheckOrCreateSchema(forWriting);
    }

    // WAL lets readers (the History window, another Bytetally on the same
    // list) read while a pass is written; with it, NORMAL syncs only at
    // checkpoints, which keeps a pass's commit off the disk's sync.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next())
        return Fail(query.lastError());
    const bool wal =
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    query.finish();
    if (!wal) {
        if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next())
            return Fail(query.lastError());
        query.finish();
    }
    // The writer checkpoints by itself after its commits (see
    // HistoryWriter), so that a commit never waits for one.
    if (!query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA journal_size_limit = 1048576")) ||
        !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")))
        return Fail(query.lastError());
    return true;
}

bool HistoryDatabase::Fail(const QSqlError& error)
{
    // SQLite's result code; the driver may pass extended codes, whose low
    // byte is the primary one.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.text();
    switch (code) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        SetFault(Fault::Locked, detail);
        break;
    case 8: // SQLITE_READONLY
        SetFault(Fault::ReadOnly, detail);
        break;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        SetFault(Fault::NotADatabase, detail);
        break;
    case 13: // SQLITE_FULL
        SetFault(Fault::Full, detail);
        break;
    case 14: // SQLITE_CANTOPEN
        SetFault(QFileInfo::exists(filePath_) ? Fault::CannotOpen : Fault::Missing, detail);
        break;
    default:
        SetFault(Fault::WriteFailed, detail);
        break;
    }
    return false;
}

void HistoryDatabase::SetFault(Fault fault, const QString& detail)
{
    fault_ = fault;
    detail_ = detail;
}

QString HistoryDatabase::ErrorText() const
{
    return TextFor(fault_, filePath_, detail_);
}

QString HistoryDatabase::TextFor(Fault fault, const QString& filePath, const QString& detail)
{
    const QString path = QDir::toNativeSeparators(filePath);
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::Missing:
        return QCoreApplication::translate("HistoryDatabase",
                                           "The history file %1 is missing, so no history is kept.")
            .arg(path);
    case Fault::Deleted:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 was deleted, so history is no longer kept. "
                   "Start keeping history again to make a new one.")
            .arg(path);
    case Fault::Locked:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 is locked by another program, so the latest "
                   "counts wait to be written. They are written once it is free.")
            .arg(path);
    case Fault::ReadOnly:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 is read-only, so no new history is kept. "
                   "Make it and its folder writable to keep history again.")
            .arg(path);
    case Fault::NotADatabase:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 is not a database, so no history is kept. "
                   "Move it away or delete it to keep history again.")
            .arg(path);
    case Fault::Foreign:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The file %1 is a database of another program, so no history is "
                   "kept in it. Move it away to keep history again.")
            .arg(path);
    case Fault::Newer:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 was written by a newer version of Bytetally, "
                   "so no history is kept in it.")
            .arg(path);
    case Fault::Full:
        return QCoreApplication::translate(
                   "HistoryDatabase", "The disk holding the history file %1 is full, so the latest "
                                      "counts wait to be written.")
            .arg(path);
    case Fault::WriteFailed:
        return QCoreApplication::translate(
                   "HistoryDatabase",
                   "The history file %1 could not be written (%2), so the latest "
                   "counts wait to be written. The disk may be full or failing.")
            .arg(path, detail);
    case Fault::CannotOpen:
        return QCoreApplication::translate(
                   "HistoryDatabase", "The history file %1 cannot be opened (%2), so no history is "
                                      "kept. Check that it and its folder can be read and written.")
            .arg(path, detail);
    }
    return {};
}
