// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The description of a folder that the user added without describing it:
// the folder's last path component, " on ", then the drive part of the path.
//
// Drive-letter ("C:\Data") and network ("\\server\share\dir") paths keep the
// Windows rule whatever the platform: the last component follows the last
// backslash or colon, the drive part is "C:" or "\\server\share", upper-cased
// when `upperDrive` is set. A path that starts with "/" has the text after
// the last "/" as its last component, and the mount point of the volume that
// holds it as its drive part ("" when the path does not exist); mount points
// are case-sensitive names and are never upper-cased.
QByteArray DefaultDescription(const QByteArray& path, bool upperDrive);
