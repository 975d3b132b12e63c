// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCount.h"
#include "watchlist/ChangeMark.h"

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The size cell's tooltip: what the last count of a watch found, in plain
// text, one fact a line. Numbers are written in the locale the grid writes
// its totals in, so the exact bytes read as the cell does.
class SizeToolTip
{
public:
    // `count` is the last count; `previousTotal` and `previousFinished` the
    // one before it, when there was one; `mark` the change the grid marks.
    static QString Text(const WatchCount& count, const std::optional<qint64>& previousTotal,
                        const QDateTime& previousFinished,
                        const std::optional<ChangeMark>& mark = std::nullopt);

    // What the grid's change mark stands for: "Grew 12.0 MiB at 14:02".
    static QString MarkLine(const ChangeMark& mark, const QDateTime& now);

    // Why the cell still shows what it showed before: its count could not
    // open a folder for want of descriptors, and waits for another pass.
    static QString NotCountedForDescriptors();

    // Why a watch is not found: a name in its path is longer than the
    // system takes.
    static QString NameTooLong();

    // A size in binary units with one decimal ("217.1 GiB"; "1,023 bytes").
    static QString Readable(qint64 bytes, const QLocale& locale);

    // A path of any bytes as text: valid UTF-8 as it is, any other byte, and
    // the bytes of control characters, C0, DEL and C1 (a line break in a name
    // would break the lines, a CSI drive a terminal), as \xNN.
    static QString ReadablePath(const QByteArray& path);
};
