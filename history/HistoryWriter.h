// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "history/HistoryDatabase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <sys/types.h>
#include <thread>
#include <vector>

// Writes a history file on a thread of its own, with a connection of its own,
// so that whoever records a pass never waits on the file: Submit() only
// queues. What cannot be written (the file locked, the disk full) is kept,
// up to a bound, and written with the next pass. Must be made by
// std::make_shared: the thread holds a reference, so that it can be left to
// finish on its own when it does not end in time.
class HistoryWriter : public std::enable_shared_from_this<HistoryWriter>
{
public:
    // Called on the writer thread when the error text changed or a pass's
    // rows were written.
    using Notify = std::function<void(bool errorChanged, bool recorded)>;

    // Each pass's write waits this long for another program's lock.
    static constexpr int BusyTimeoutMs = 1000;
    // Rows kept while they cannot be written; the oldest go first.
    static constexpr int MaxPendingRows = 200000;
    static constexpr int MaxPendingPasses = 1440;

    explicit HistoryWriter(const QString& filePath);
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void SetNotify(Notify notify);

    // Starts keeping history: starts the thread, or has it open the file
    // afresh after a fault (the file deleted, say).
    void Begin();
    bool Keeping() const { return keeping_; }

    void Submit(const QList<WatchCount>& counts);
    // Waits until everything submitted so far is written or has failed.
    void Flush();
    // Writes what is queued and ends the thread, waiting at most `bound`.
    // False when the thread is still busy with the file: it is then left to
    // end on its own and notifies no one.
    bool Stop(std::chrono::milliseconds bound);

    QString ErrorText() const;
    // A fault met while reading on another thread, shown until the next
    // successful read or write. True when the text changed.
    bool SetReadError(const QString& text);
    // Clears the faults of earlier tries (a successful Start()).
    void ClearErrors();

    // How long the last pass's transaction took (the benchmark's figure),
    // and the last checkpoint after one (0 when none came yet).
    qint64 LastWriteNanoseconds() const { return lastWriteNs_; }
    qint64 LastWriteCpuNanoseconds() const { return lastWriteCpuNs_; }
    qint64 LastCheckpointNanoseconds() const { return lastCheckpointNs_; }

    // Commits between two copies of the write-ahead log into the file.
    static constexpr int CommitsPerCheckpoint = 64;

private:
    struct Row
    {
        QByteArray path;
        QByteArray description;
        qint64 time = 0;
        qint64 total = 0;
        qint64 entries = 0;
        qint64 unreadable = 0;
        bool full = true;
        // False when only the description changed.
        bool sample = true;
    };
    struct LastRow
    {
        qint64 time = 0;
        qint64 total = 0;
        QByteArray description;
        bool hasSample = false;
    };
    struct WatchId
    {
        qint64 id = 0;
        QByteArray description;
    };

    void Run();
    // The writer thread's work for one wake-up.
    void WriteOut(HistoryDatabase& db, std::vector<QList<WatchCount>>& passes);
    bool OpenFile(HistoryDatabase& db);
    void Choose(const QList<WatchCount>& counts);
    bool WritePending(HistoryDatabase& db);
    void SetWriteFault(const HistoryDatabase& db);
    void RemoveLeftovers() const;
    void Notify_(bool errorChanged, bool recorded);

    const QString filePath_;
    const QString connectionName_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<QList<WatchCount>> queue_;
    quint64 submitted_ = 0;
    quint64 finished_ = 0;
    bool stop_ = false;
    bool reopen_ = false;
    bool running_ = false;
    QString writeError_;
    QString readError_;
    Notify notify_;
    std::thread thread_;

    std::atomic<bool> keeping_{false};
    std::atomic<qint64> lastWriteNs_{0};
    std::atomic<qint64> lastWriteCpuNs_{0};
    std::atomic<qint64> lastCheckpointNs_{0};

    // Used by the writer thread alone.
    std::vector<QList<WatchCount>> unopened_; // passes met while the file could not be opened
    std::vector<Row> pending_;
    QHash<QByteArray, LastRow> lastRows_;
    QHash<QByteArray, WatchId> ids_;
    QHash<qint64, qint64> thinnedUntil_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool deleted_ = false;
    int commitsSinceCheckpoint_ = 0;
};
