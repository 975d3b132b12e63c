// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Timer.h"

#include <limits>

// Construction and both setters end in restartCountdown(), the one place that decides from the
// enabled flag and the interval whether the inner QTimer runs.
Timer::Timer(quint32 intervalMs, QObject* parent) : QObject(parent), interval_(intervalMs)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Timer::OnTimer);
    restartCountdown();
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    restartCountdown();
}

void Timer::setInterval(quint32 intervalMs)
{
    if (intervalMs == interval_)
        return;
    interval_ = intervalMs;
    restartCountdown();
}

void Timer::restartCountdown()
{
    // Stopped first, so a disabled timer or a zero interval leaves it idle.
    timer_.stop();
    // A QTimer with interval 0 would fire on every loop turn; ours never does.
    if (enabled_ && interval_ > 0) {
        // QTimer takes an int: 3000000000 ms is held to 2147483647 rather than turning negative in
        // the cast.
        const auto ms = qMin<quint32>(interval_, std::numeric_limits<int>::max());
        timer_.start(int(ms));
    }
}
