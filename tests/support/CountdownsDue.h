// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSignalSpy>
#include <QTimer>

// Runs the event loop until a precise timer of `ms`, started now, has fired;
// false only when it never did (a stuck loop, after another minute).
// Timers fire in the order they fall due, however late a loaded machine
// serves them: once this returns, every countdown that was running when it
// was called and fell due within `ms` has fired. That proves a timer idle
// where a plain sleep would not: the sleep may end before a late timer fires.
inline bool PassCountdownsDueWithin(int ms)
{
    QTimer later;
    later.setTimerType(Qt::PreciseTimer);
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(ms);
    return fired.wait(ms + 60000);
}
