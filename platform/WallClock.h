// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QObject>

// The time of day as the program reads it: when a count ended, how long a
// change mark has been shown. A test cannot wait an hour, so it moves the
// clock instead.
class WallClock : public QObject
{
    Q_OBJECT

public:
    static WallClock& Instance();

    // Now, in UTC.
    static QDateTime Now();

    // Moves the clock to `now`, from where it runs on with the system's; a
    // null time puts it back on the system's. Emits moved().
    static void MoveTo(const QDateTime& now);

signals:
    // The clock jumped: whatever waits for a time of day looks again.
    void moved();

private:
    WallClock() = default;

    qint64 offsetMs_ = 0;
};
