// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The desktop's application entries (.desktop files), as far as the program
// needs to know them.
namespace DesktopEntries {

// The id of the entry the package installs in the menu.
QString OwnId();

// Whether the installed entry `desktopId` starts Bytetally: the package's own
// entry, or any other (made by a menu editor or an "Open with" dialog's
// custom command) whose command is the program "bytetally".
bool RunsBytetally(const QString& desktopId);

// The file name of the program that `entry`'s Exec line starts ("bytetally"
// for "/usr/bin/bytetally --user-settings %F"); empty without one.
QString ExecProgram(const QByteArray& entry);

} // namespace DesktopEntries
