// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryReduction.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <QByteArray>
#include <QObject>
#include <thread>

class HistoryStore;

// Reads a watch's history for a plot on a thread of its own, so that the
// window that asks never waits for the file, and hands the reduction back
// on the thread that made the reader. A newer request replaces one not yet
// answered, which is stopped and never answered.
class HistoryReader : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray Folder;
        // The stretch asked for, in seconds, inclusive.
        qint64 From = 0;
        qint64 To = 0;
        // True: the columns span the rows themselves, not From to To.
        bool SpanOfRows = false;
        // The columns a whole read cuts the stretch into.
        int Columns = 1;
        // Set: only the rows after this reduction's, added to an emptied
        // copy of it (a pass's new rows).
        std::optional<HistoryReduction> After;
    };

    // The reduction `request` asks for, read on the calling thread (and the
    // store's slices); nothing when the file cannot be read or `cancel` was
    // set.
    static std::optional<HistoryReduction> Read(const HistoryStore& store, const Request& request,
                                                const std::atomic<bool>& cancel);

    // Reads from `store`, which must outlive the reader.
    explicit HistoryReader(const HistoryStore& store, QObject* parent = nullptr);
    // Stops a read going on and waits for its thread.
    ~HistoryReader() override;

    // Starts reading `request`; the number given is the answer's.
    quint64 Start(Request request);
    // True while a request is not answered yet.
    bool Busy() const;

signals:
    // The answer to request `ticket`: the reduction, or nothing when the
    // file could not be read (the store says why).
    void finished(quint64 ticket, const std::optional<HistoryReduction>& reduction);

private:
    void Run();

    const HistoryStore& store_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> queued_;
    quint64 ticket_ = 0;
    quint64 answered_ = 0;
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};
