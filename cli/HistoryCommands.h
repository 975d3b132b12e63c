// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <QString>

class SettingsFile;

// --history on|off and --export-history, for the list whose settings file is
// `settingsFile` (its history lives beside it). Each says what went wrong in
// one line on `err` and is silent when all is well.
namespace HistoryCommands {

// The name history is put away under when switched off, beside the settings
// file: "Bytetall-history.sqlite.off".
QString OffPath(const QString& settingsFile);

// Switches the history on or off; false when it could not.
//
// Off never deletes a row: the history file is renamed to OffPath(), after
// SQLite has copied its write-ahead log into it and left WAL mode, so the
// one file carries everything. A history that another program has open (a
// Bytetally window on the same list) is left alone, as is one whose OffPath
// name is taken by an earlier switched-off history.
//
// On brings a switched-off history back when there is no history file;
// without either it starts a new one, in the settings file's folder, made
// as a save makes it when the settings are the user's own. A history that is
// already kept stays as it is; so does an off history when history is
// already on.
bool Switch(const SettingsFile& settings, bool on, FILE* err);

// The file name that stands for standard output, as in most commands.
inline constexpr char StandardOutputName[] = "-";

// Writes the history as the History window's CSV to `csvFile`, replacing
// it only once the whole file is written, or to `out` when `csvFile` is
// StandardOutputName ("./-" names a file of that name). Returns the exit
// status: 0, or 1 when no history is kept or the CSV cannot be written.
int Export(const QString& settingsFile, const QString& csvFile, FILE* out, FILE* err);

} // namespace HistoryCommands
