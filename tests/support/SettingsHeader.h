// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ProgramState.h"
#include "settings/SettingsFile.h"
#include "support/FakeWindow.h"

#include <QByteArray>
#include <QString>

// The ten header lines as the program writes them for the design's window
// and interval: the settings file of an empty list.
inline const QByteArray EmptyListFile =
    "129\r\n249\r\n415\r\n154\r\n140\r\n60\r\n0\r\n0\r\n0\r\n0\r\n";

// What the header lines set: window top, left, client size, the widths of
// the two visible grid columns, and the count interval.
struct Header
{
    // These match a new FakeWindow's fields, so a default Header equals HeaderOf() of an untouched
    // window while State.CountInterval is 60.
    int top = 129;
    int left = 249;
    int clientWidth = FakeWindow::DesignClientWidth;
    int clientHeight = FakeWindow::DesignClientHeight;
    int column0 = FakeWindow::DesignColumnWidth;
    int column1 = FakeWindow::DesignColumnWidth;
    int interval = 60;
    bool operator==(const Header&) const = default;
};

// QCOMPARE finds this overload by argument type and frees the returned text with delete[], hence
// qstrdup. A default Header prints as "top 129 left 249 client 415x154 columns 140/140 interval
// 60".
inline char* toString(const Header& h)
{
    return qstrdup(QStringLiteral("top %1 left %2 client %3x%4 columns %5/%6 interval %7")
                       .arg(h.top)
                       .arg(h.left)
                       .arg(h.clientWidth)
                       .arg(h.clientHeight)
                       .arg(h.column0)
                       .arg(h.column1)
                       .arg(h.interval)
                       .toUtf8()
                       .constData());
}

// The interval comes from the shared State and not from the window, so the result depends on what
// last changed State.
inline Header HeaderOf(const FakeWindow& window)
{
    return {.top = window.top,
            .left = window.left,
            .clientWidth = window.clientWidth,
            .clientHeight = window.clientHeight,
            .column0 = window.columns[0],
            .column1 = window.columns[1],
            .interval = State.CountInterval};
}

// Ten lines of "0" with CR LF endings, 30 bytes in all.
inline const QByteArray TenZeros = QByteArray("0\r\n").repeated(10);

inline const QString FileName = QString::fromLatin1(SettingsFile::DefaultFileName);
