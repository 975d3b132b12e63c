// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WallClock.h"

// Serves the system's UTC time plus one shared millisecond offset, which MoveTo measures against
// the system clock and Now adds back.
WallClock& WallClock::Instance()
{
    static WallClock clock;
    return clock;
}

QDateTime WallClock::Now()
{
    return QDateTime::currentDateTimeUtc().addMSecs(Instance().offsetMs_);
}

void WallClock::MoveTo(const QDateTime& now)
{
    Instance().offsetMs_ = now.isValid() ? QDateTime::currentDateTimeUtc().msecsTo(now) : 0;
    emit Instance().moved();
}
