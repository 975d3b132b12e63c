// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QtGlobal>

// The mark beside a total that changed: by how much, and when the count that
// changed it ended. It is held until a later count changes the total again
// (and leaves a mark of its own), or for HeldMs, whichever comes first; a
// count that finds the same total leaves it as it is.
struct ChangeMark
{
    qint64 Change = 0;
    QDateTime At;

    static constexpr qint64 HeldMs = 60 * 60 * 1000;

    QDateTime Until() const { return At.addMSecs(HeldMs); }
    bool HeldAt(const QDateTime& now) const { return now < Until(); }
};
