// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The user's private folder for files that live as long as a program runs
// (locks, sockets): $XDG_RUNTIME_DIR, else /tmp/bytetally-UID, made for the
// purpose. Never the current folder: a start with no arguments touches no
// file there but the settings file.
namespace RuntimeFolder {

// The folder, or an empty string with `why` set when neither can be trusted.
QString Path(QString* why);

// True when `folder` is a real folder (not a link) owned by this user that
// no one else may enter or write; otherwise false, with `why` set.
bool Trusted(const QString& folder, QString* why);

} // namespace RuntimeFolder
