// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Keeps the window alive during a long walk on the window thread. The walk
// asks after every entry whether the pump is due; it is due once a short
// time slice has passed since it last ran, so that events are served within
// a few milliseconds without paying for an event loop turn per entry.
// A slice of 0 makes it due after every entry (for tests).
class MessagePump
{
public:
    static constexpr int DefaultSliceMs = 5;

    explicit MessagePump(int sliceMs = DefaultSliceMs);

    int SliceMs() const { return sliceMs_; }
    void setSliceMs(int sliceMs) { sliceMs_ = sliceMs; }

    bool Due() const { return sliceMs_ == 0 || NowMs() - sliceStartMs_ >= sliceMs_; }

    // Runs every pending event, then starts a new slice.
    void Run();

private:
    // A monotonic clock in milliseconds, read once per entry: it must cost
    // next to nothing, and a few milliseconds of resolution are plenty.
    static qint64 NowMs();

    int sliceMs_;
    qint64 sliceStartMs_;
};
