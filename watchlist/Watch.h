// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// One watched folder. The texts are kept as the settings file's bytes (UTF-8
// where they are text at all), so that whatever was read is written back
// unchanged.
struct Watch
{
    QByteArray Description;
    QByteArray SizeText;
    QByteArray FolderPath;
    // Carried along unchanged from the settings file; never shown.
    QByteArray Extra;

    // How the program names the watch to the user: its description, or its
    // folder when it has none.
    const QByteArray& Name() const { return Description.isEmpty() ? FolderPath : Description; }

    bool operator==(const Watch&) const = default;
};
