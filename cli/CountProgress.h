// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <functional>
#include <QByteArray>
#include <QtGlobal>

// The progress line of --count on standard error: entries counted, entries
// a second, and the folder being read, rewritten in place. It is shown only
// when the stream is a terminal; anywhere else (a pipe, a file, a log) it
// writes nothing at all, so that scripts and timers get clean output.
class CountProgress
{
public:
    // Milliseconds from any fixed moment: only differences count.
    using Clock = std::function<qint64()>;

    // Times its updates by `clock`, the system's monotonic clock unless a
    // test gives its own.
    explicit CountProgress(FILE* stream, Clock clock = {});
    ~CountProgress();

    CountProgress(const CountProgress&) = delete;
    CountProgress& operator=(const CountProgress&) = delete;

    bool Shown() const { return shown_; }

    // `entries` handled so far in the whole run, and the folder being read.
    // Called as often as the caller likes: the line changes at most ten
    // times a second.
    void Update(quint64 entries, const QByteArray& folder);
    // The run's last figure, shown whatever the interval once a line is
    // out, so that the line's last word is the count's own; then Clear().
    void Finish(quint64 entries, const QByteArray& folder);
    // Removes the line, leaving the cursor where it found it.
    void Clear();

private:
    static constexpr qint64 UpdateIntervalMs = 100;

    // Writes the line for `nowMs` after the start.
    void Write(quint64 entries, const QByteArray& folder, qint64 nowMs);

    // The terminal's width in characters (80 when it cannot be asked).
    int Width() const;

    FILE* stream_;
    bool shown_;
    bool lineOut_ = false;
    Clock clock_;
    qint64 startMs_;
    // The first line waits one interval: a count that ends sooner shows none.
    qint64 lastUpdateMs_ = 0;
};
