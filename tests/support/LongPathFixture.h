// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// A chain of folders with long names in a temporary folder, reaching a folder
// whose path is longer than the system takes in one call, with a file
// "bottom" of 7,000 bytes three levels below it. The chain goes with the
// fixture.
struct LongPathFixture
{
    // How many levels down `folder` is.
    static constexpr int Depth = 25;

    LongPathFixture() = default;
    LongPathFixture(const LongPathFixture&) = delete;
    LongPathFixture& operator=(const LongPathFixture&) = delete;
    ~LongPathFixture();

    // Makes the chain and sets `folder`.
    bool Make();

    QTemporaryDir dir;
    const QByteArray name = QByteArray(200, 'l');
    QByteArray folder;
};
