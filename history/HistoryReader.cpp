// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryReader.h"

#include "history/HistoryStore.h"
#include "platform/UsableProcessors.h"

#include <algorithm>
#include <limits>
#include <QMetaObject>

namespace {

// A few stretches at once: the reads are bound by the processor, and more
// would only take cores from the user's own work.
constexpr unsigned MaxSlices = 4;

// Half the processors, held between 1 and 4: one processor gives 0, raised to 1, and sixteen give
// 8, cut to 4.
int Slices()
{
    return std::clamp(UsableProcessors::Count() / 2, 1, int(MaxSlices));
}

} // namespace

std::optional<HistoryReduction> HistoryReader::Read(const HistoryStore& store,
                                                    const Request& request,
                                                    const std::atomic<bool>& cancel)
{
    if (request.After) {
        // Carries on from the second after the last row held; an empty `After` has its last time
        // just before its origin, so reading begins at the origin. The end is half the largest
        // number, leaving Reduce() room to add to it. One slice, since the new rows would all fall
        // at the start of so long a stretch.
        HistoryReduction rows = request.After->Emptied();
        if (!store.Reduce(request.Folder, request.After->LastTime() + 1,
                          std::numeric_limits<qint64>::max() / 2, rows, 1, cancel))
            return std::nullopt;
        return rows;
    }
    std::optional<HistorySpan> span;
    if (!store.Span(request.Folder, request.From, request.To, span))
        return std::nullopt;
    if (!span)
        return HistoryReduction(request.From, 1, 0);
    const qint64 from = request.SpanOfRows ? span->FirstTime : request.From;
    const qint64 to = request.SpanOfRows ? span->LastTime : request.To;
    const qint64 columns = std::max(1, request.Columns);
    // Rounded up, so the stretch never needs more columns than asked for: 0 to 99 in 30 columns
    // gives (99 + 30) / 30 = 4 seconds, thus 25 columns.
    const qint64 width = std::max<qint64>(1, (to - from + columns) / columns);
    HistoryReduction rows(from, width, span->FirstTotal);
    if (!store.Reduce(request.Folder, from, to, rows, Slices(), cancel))
        return std::nullopt;
    return rows;
}

// The thread starts here, so `thread_` must stay the last member declared: Run() uses the others
// at once.
HistoryReader::HistoryReader(const HistoryStore& store, QObject* parent)
    : QObject(parent), store_(store), thread_([this] { Run(); })
{}

HistoryReader::~HistoryReader()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        cancel_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

quint64 HistoryReader::Start(Request request)
{
    quint64 ticket = 0;
    {
        const std::lock_guard lock(mutex_);
        queued_ = std::move(request);
        ticket = ++ticket_;
        // Set under the lock that Run() holds while it takes a request and clears the flag, so a
        // cancel meant for the older read cannot stop the newer one.
        cancel_ = true;
    }
    wake_.notify_one();
    return ticket;
}

bool HistoryReader::Busy() const
{
    const std::lock_guard lock(mutex_);
    return answered_ != ticket_;
}

void HistoryReader::Run()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || queued_; });
        if (stop_)
            return;
        const Request request = std::move(*queued_);
        queued_.reset();
        const quint64 ticket = ticket_;
        cancel_ = false;
        lock.unlock();
        std::optional<HistoryReduction> rows = Read(store_, request, cancel_);
        lock.lock();
        // A newer request came: this answer is for no one.
        if (ticket != ticket_ || stop_)
            continue;
        // A failed read counts as answered too, and Busy() may turn false before `finished` is
        // delivered.
        answered_ = ticket;
        QMetaObject::invokeMethod(
            this, [this, ticket, rows = std::move(rows)] { emit finished(ticket, rows); },
            Qt::QueuedConnection);
    }
}
