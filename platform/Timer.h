// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

// A repeating timer with the rules the scheduling relies on: setting Enabled
// or Interval to a new value restarts the countdown from the full interval,
// setting either to the value it already has changes nothing, and an enabled
// timer whose Interval is 0 never fires. Tag is free for the owner's use.
class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(quint32 intervalMs, QObject* parent = nullptr);

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Milliseconds between firings.
    quint32 Interval() const { return interval_; }
    void setInterval(quint32 intervalMs);

    int Tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

signals:
    // Fired on the owning thread through the event loop, so also from inside
    // a nested processEvents().
    void OnTimer();

private:
    void restartCountdown();

    QTimer timer_;
    bool enabled_ = true;
    quint32 interval_;
    int tag_ = 0;
};
