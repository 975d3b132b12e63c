// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryWriter.h"

#include <cerrno>
#include <ctime>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 Hour = 3600;
constexpr qint64 Day = 86400;

// Rows older than `age` (behind the newest row recorded) keep one per
// `period` per watch: the last one of it.
struct ThinningLevel
{
    qint64 period;
    qint64 age;
};
constexpr ThinningLevel ThinningLevels[] = {{Hour, 30 * Day}, {Day, 365 * Day}};

// A BLOB column must not get a null QByteArray: the driver binds it as NULL.
QVariant Blob(const QByteArray& bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

// The processor time of the calling thread: what a write costs, apart from
// the time the thread waited for the disk or for a processor.
qint64 ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

HistoryWriter::HistoryWriter(const QString& filePath)
    : filePath_(filePath), connectionName_(HistoryDatabase::NewConnectionName("writer"))
{}

HistoryWriter::~HistoryWriter() = default;

void HistoryWriter::SetNotify(Notify notify)
{
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

void HistoryWriter::Begin()
{
    std::lock_guard lock(mutex_);
    keeping_ = true;
    ++submitted_;
    if (running_) {
        reopen_ = true;
        wake_.notify_one();
        return;
    }
    running_ = true;
    thread_ = std::thread([self = shared_from_this()] { self->Run(); });
}

void HistoryWriter::Submit(const QList<WatchCount>& counts)
{
    if (!keeping_)
        return;
    QList<WatchCount> pass = counts;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (WatchCount& count : pass) {
        if (!count.Finished.isValid())
            count.Finished = now;
    }
    std::lock_guard lock(mutex_);
    if (!running_)
        return;
    queue_.push_back(std::move(pass));
    if (queue_.size() > MaxPendingPasses)
        queue_.erase(queue_.begin());
    ++submitted_;
    wake_.notify_one();
}

void HistoryWriter::Flush()
{
    std::unique_lock lock(mutex_);
    const quint64 target = submitted_;
    done_.wait(lock, [&] { return finished_ >= target || !running_; });
}

bool HistoryWriter::Stop(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    notify_ = nullptr;
    if (!thread_.joinable())
        return true;
    stop_ = true;
    wake_.notify_one();
    const bool ended = done_.wait_for(lock, bound, [&] { return !running_; });
    lock.unlock();
    if (ended) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}

QString HistoryWriter::ErrorText() const
{
    std::lock_guard lock(mutex_);
    return writeError_.isEmpty() ? readError_ : writeError_;
}

bool HistoryWriter::SetReadError(const QString& text)
{
    std::lock_guard lock(mutex_);
    const QString before = writeError_.isEmpty() ? readError_ : writeError_;
    readError_ = text;
    return (writeError_.isEmpty() ? readError_ : writeError_) != before;
}

void HistoryWriter::ClearErrors()
{
    std::lock_guard lock(mutex_);
    writeError_.clear();
    readError_.clear();
}

void HistoryWriter::Run()
{
    HistoryDatabase db(filePath_, connectionName_);
    for (;;) {
        std::vector<QList<WatchCount>> passes;
        quint64 taken = 0;
        bool stopping = false;
        bool reopen = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || reopen_ || finished_ < submitted_; });
            passes.swap(queue_);
            taken = submitted_;
            stopping = stop_;
            reopen = std::exchange(reopen_, false);
        }
        if (reopen) {
            db.Close();
            deleted_ = false;
        }
        WriteOut(db, passes);
        {
            std::lock_guard lock(mutex_);
            finished_ = taken;
        }
        done_.notify_all();
        if (stopping)
            break;
    }
    db.Close();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    done_.notify_all();
}

void HistoryWriter::WriteOut(HistoryDatabase& db, std::vector<QList<WatchCount>>& passes)
{
    if (deleted_)
        return;
    // SQLite writes on into a file that was deleted under it; history that
    // no one can see is not kept, and the file is not made again.
    struct stat st
    {};
    if (::stat(QFile::encodeName(filePath_).constData(), &st) != 0) {
        if (errno == ENOENT) {
            db.Close();
            RemoveLeftovers();
            deleted_ = true;
            keeping_ = false;
            pending_.clear();
            unopened_.clear();
            lastRows_.clear();
            ids_.clear();
            bool changed;
            {
                std::lock_guard lock(mutex_);
                const QString text =
                    HistoryDatabase::TextFor(HistoryDatabase::Fault::Deleted, filePath_, {});
                changed = writeError_ != text;
                writeError_ = text;
            }
            Notify_(changed, false);
            return;
        }
    } else if (db.IsOpen() && (st.st_dev != device_ || st.st_ino != inode_)) {
        // Another file under the name (a copy put back): read it afresh.
        db.Close();
    }

    if (!db.IsOpen() && !OpenFile(db)) {
        for (QList<WatchCount>& pass : passes)
            unopened_.push_back(std::move(pass));
        if (unopened_.size() > MaxPendingPasses)
            unopened_.erase(unopened_.begin(),
                            unopened_.begin() + (unopened_.size() - MaxPendingPasses));
        SetWriteFault(db);
        return;
    }
    for (const QList<WatchCount>& pass : unopened_)
        Choose(pass);
    unopened_.clear();
    for (const QList<WatchCount>& pass : passes)
        Choose(pass);

    bool recorded = false;
    if (!pending_.empty()) {
        if (!WritePending(db)) {
            SetWriteFault(db);
            return;
        }
        recorded = true;
    }
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = !writeError_.isEmpty();
        writeError_.clear();
        if (recorded && !readError_.isEmpty()) {
            readError_.clear();
            changed = true;
        }
    }
    Notify_(changed, recorded);
}

bool HistoryWriter::OpenFile(HistoryDatabase& db)
{
    // SQLite would open a write-protected file for reading and leave its
    // side files (-wal, -shm) beside it; nothing is to be written, so
    // nothing is opened.
    const QByteArray file = QFile::encodeName(filePath_);
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath_).absolutePath());
    if (::access(file.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0) {
        if (errno == EACCES || errno == EROFS || errno == EPERM) {
            db.SetFault(HistoryDatabase::Fault::ReadOnly);
            return false;
        }
    }
    if (!db.Open(false, true, BusyTimeoutMs))
        return false;
    struct stat st
    {};
    if (::stat(QFile::encodeName(filePath_).constData(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }

    lastRows_.clear();
    ids_.clear();
    thinnedUntil_.clear();
    QSqlQuery query(db.Database());
    if (!query.exec(
            QStringLiteral("SELECT w.id, w.path, w.description, s.time, s.bytes FROM watch AS w"
                           " LEFT JOIN sample AS s ON s.watch = w.id"
                           " AND s.time = (SELECT max(time) FROM sample WHERE watch = w.id)"))) {
        db.Fail(query.lastError());
        db.Close();
        return false;
    }
    while (query.next()) {
        const QByteArray path = query.value(1).toByteArray();
        ids_.insert(path, {query.value(0).toLongLong(), query.value(2).toByteArray()});
        lastRows_.insert(path, {query.value(3).toLongLong(), query.value(4).toLongLong(),
                                query.value(2).toByteArray(), !query.isNull(3)});
    }
    if (!query.exec(QStringLiteral("SELECT period, until FROM thinned"))) {
        db.Fail(query.lastError());
        db.Close();
        return false;
    }
    while (query.next())
        thinnedUntil_.insert(query.value(0).toLongLong(), query.value(1).toLongLong());
    return true;
}

void HistoryWriter::Choose(const QList<WatchCount>& counts)
{
    for (const WatchCount& count : counts) {
        const qint64 time = count.Finished.toSecsSinceEpoch();
        const auto last = lastRows_.constFind(count.FolderPath);
        const bool sample = last == lastRows_.cend() || !last->hasSample ||
                            last->total != count.Total || time - last->time >= Hour;
        if (!sample && last->description == count.Description)
            continue;
        pending_.push_back({count.FolderPath, count.Description, time, count.Total,
                            static_cast<qint64>(count.Entries),
                            static_cast<qint64>(count.UnreadableFolders), count.Full, sample});
        if (sample)
            lastRows_.insert(count.FolderPath, {time, count.Total, count.Description, true});
        else
            lastRows_[count.FolderPath].description = count.Description;
    }
    if (pending_.size() > MaxPendingRows)
        pending_.erase(pending_.begin(), pending_.begin() + (pending_.size() - MaxPendingRows));
}

bool HistoryWriter::WritePending(HistoryDatabase& db)
{
    const auto started = std::chrono::steady_clock::now();
    const qint64 startedCpu = ThreadCpuNanoseconds();
    const QSqlDatabase connection = db.Database();
    QSqlQuery query(connection);
    // IMMEDIATE takes the write lock at once, so that a lock held by another
    // program shows here, within the busy timeout, and not half-way through.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return db.Fail(query.lastError());

    auto failed = [&](const QSqlQuery& statement) {
        const QSqlError error = statement.lastError();
        QSqlQuery(connection).exec(QStringLiteral("ROLLBACK"));
        return db.Fail(error);
    };

    QSqlQuery insertWatch(connection);
    QSqlQuery findWatch(connection);
    QSqlQuery describeWatch(connection);
    QSqlQuery insertSample(connection);
    if (!insertWatch.prepare(
            QStringLiteral("INSERT OR IGNORE INTO watch(path, description) VALUES(?, ?)")))
        return failed(insertWatch);
    if (!findWatch.prepare(QStringLiteral("SELECT id, description FROM watch WHERE path = ?")))
        return failed(findWatch);
    if (!describeWatch.prepare(QStringLiteral("UPDATE watch SET description = ? WHERE id = ?")))
        return failed(describeWatch);
    if (!insertSample.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO sample(watch, time, bytes, entries, unreadable, full)"
            " VALUES(?, ?, ?, ?, ?, ?)")))
        return failed(insertSample);

    QHash<QByteArray, WatchId> newIds;
    qint64 newest = 0;
    for (const Row& row : pending_) {
        WatchId watch;
        if (auto known = newIds.constFind(row.path); known != newIds.cend()) {
            watch = *known;
        } else if (auto old = ids_.constFind(row.path); old != ids_.cend()) {
            watch = *old;
        } else {
            insertWatch.addBindValue(Blob(row.path));
            insertWatch.addBindValue(Blob(row.description));
            if (!insertWatch.exec())
                return failed(insertWatch);
            // Read back rather than take the new row's id: another program
            // on the same list may have added the watch first.
            findWatch.addBindValue(Blob(row.path));
            if (!findWatch.exec())
                return failed(findWatch);
            if (!findWatch.next())
                return failed(findWatch);
            watch = {findWatch.value(0).toLongLong(), findWatch.value(1).toByteArray()};
            findWatch.finish();
            newIds.insert(row.path, watch);
        }
        if (watch.description != row.description) {
            describeWatch.addBindValue(Blob(row.description));
            describeWatch.addBindValue(watch.id);
            if (!describeWatch.exec())
                return failed(describeWatch);
            watch.description = row.description;
            newIds.insert(row.path, watch);
        }
        if (!row.sample)
            continue;
        insertSample.addBindValue(watch.id);
        insertSample.addBindValue(row.time);
        insertSample.addBindValue(row.total);
        insertSample.addBindValue(row.entries);
        insertSample.addBindValue(row.unreadable);
        insertSample.addBindValue(row.full ? 1 : 0);
        if (!insertSample.exec())
            return failed(insertSample);
        newest = std::max(newest, row.time);
    }

    QHash<qint64, qint64> until = thinnedUntil_;
    QSqlQuery thin(connection);
    QSqlQuery advance(connection);
    for (const ThinningLevel& level : ThinningLevels) {
        const qint64 boundary = newest - level.age;
        const qint64 from = until.value(level.period, 0);
        if (boundary <= from)
            continue;
        // Only the rows that crossed the boundary since the last pass: a row
        // goes when a later row of its watch falls in the same period. Each
        // watch's rows are a range of the key: the CROSS JOIN keeps the
        // watches outside, so that each watch costs one seek, not a scan.
        if (!thin.prepare(QStringLiteral(
                "DELETE FROM sample WHERE (watch, time) IN (SELECT s.watch, s.time"
                " FROM watch AS w CROSS JOIN sample AS s ON s.watch = w.id"
                " WHERE s.time >= ? AND s.time < ? AND EXISTS(SELECT 1 FROM sample AS later"
                " WHERE later.watch = s.watch AND later.time > s.time"
                " AND later.time < s.time / ? * ? + ?))")))
            return failed(thin);
        thin.addBindValue(from);
        thin.addBindValue(boundary);
        thin.addBindValue(level.period);
        thin.addBindValue(level.period);
        thin.addBindValue(level.period);
        if (!thin.exec())
            return failed(thin);
        if (!advance.prepare(
                QStringLiteral("INSERT OR REPLACE INTO thinned(period, until) VALUES(?, ?)")))
            return failed(advance);
        advance.addBindValue(level.period);
        advance.addBindValue(boundary);
        if (!advance.exec())
            return failed(advance);
        until.insert(level.period, boundary);
    }

    if (!query.exec(QStringLiteral("COMMIT")))
        return failed(query);

    for (auto it = newIds.cbegin(); it != newIds.cend(); ++it)
        ids_.insert(it.key(), *it);
    thinnedUntil_ = until;
    pending_.clear();
    const auto committed = std::chrono::steady_clock::now();
    lastWriteNs_ =
        std::chrono::duration_cast<std::chrono::nanoseconds>(committed - started).count();
    lastWriteCpuNs_ = ThreadCpuNanoseconds() - startedCpu;

    // The log is copied into the file after the commit, not inside it: the
    // copy syncs the disk, which may take a while. PASSIVE never waits for
    // readers or another writer; what it cannot copy now waits for the next.
    if (++commitsSinceCheckpoint_ >= CommitsPerCheckpoint) {
        commitsSinceCheckpoint_ = 0;
        query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        query.finish();
        lastCheckpointNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - committed)
                                .count();
    }
    return true;
}

void HistoryWriter::SetWriteFault(const HistoryDatabase& db)
{
    bool changed;
    {
        std::lock_guard lock(mutex_);
        const QString text = db.ErrorText();
        changed = writeError_ != text;
        writeError_ = text;
    }
    Notify_(changed, false);
}

void HistoryWriter::Notify_(bool errorChanged, bool recorded)
{
    if (!errorChanged && !recorded)
        return;
    std::lock_guard lock(mutex_);
    if (notify_)
        notify_(errorChanged, recorded);
}

void HistoryWriter::RemoveLeftovers() const
{
    // Closing the last connection to a deleted file leaves its -wal and
    // -shm behind, with nothing to belong to. They go, unless a new file
    // came in the meantime (another Bytetally started history again).
    if (QFileInfo::exists(filePath_))
        return;
    QFile::remove(filePath_ + QStringLiteral("-wal"));
    QFile::remove(filePath_ + QStringLiteral("-shm"));
}
