// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/CountResult.h"

#include <QByteArray>
#include <QList>

// What --count prints on standard output, as UTF-8 text.
namespace CountReport {

// A table for people: a header line, then one line per watch with its
// description, readable size, exact bytes (plain digits) and path. A missing
// watch shows "Not found!", a path that names a file "Not a folder!", one
// with a name longer than the system takes "Name too long!" and a folder
// that cannot be opened "No access!" in place of its size
// (WatchCounter::StatusText); a count that missed folders ends its line with
// how many. Numbers are written in the C locale whatever the
// environment says, so that a terminal and a timer's log read the same and "1.5 GiB" never becomes
// "1,5 GiB" in a table whose columns are split by blanks. Texts that are not valid UTF-8, and
// control characters, are shown as \xNN.
//
// With `top` above 0, under each watch's line the folders TopFolders::Selected
// lists, as TopFolders::Tree orders them: the description column left blank,
// the readable size, the bytes, then the share of the watch's bytes
// ("41.7%"), the path relative to the watch indented two blanks a level, and
// a mark when the folder was not read in full or not all counted
// (FolderMarks). With `width` above 0, descriptions are cut to a quarter of
// it (12 characters at the least) and a line longer than `width` characters
// has its path cut to fit, both in the middle, "…" standing for what is left
// out; with 0 nothing is cut.
QByteArray Table(const QList<CountResult>& results, int top = 0, int width = 0);

// What a folder's marks say in the table: "" for a folder read in full and
// counted whole, else one or more of "unreadable", "read in part", "not
// entered", "not all read below", "some left out", in parentheses.
QString FolderMarks(quint8 marks);

// `text` cut to at most `room` characters by putting "…" in the place of
// its middle; as it is when it fits.
QString MiddleCut(const QString& text, qsizetype room);

// One JSON object per watch and line, in this order:
//   "path", "description"  the texts; any byte that is not valid UTF-8
//                          becomes U+FFFD
//   "path_base64", "description_base64"
//                          the exact bytes in base64, present only when the
//                          text is not valid UTF-8, so that such a name can
//                          be recovered byte for byte
//   "bytes", "allocated_bytes", "entries", "unreadable_folders"
//                          integers: the apparent size, the space on disk
//                          (as du -s -B1 -x has it), the files and folders
//                          under the folder, and those that could not be read
//   "exclusions"           the patterns the count left out, a list of texts
//   "folders"              with `top` above 0 only: the folders the table
//                          lists under the watch, largest first;
//                          each an object of "path" (relative to the watch,
//                          "a/b"; "path_base64" as for the watch), "bytes",
//                          "allocated_bytes", "entries", "share" (of the
//                          watch's bytes, 0 to 1) and "marks" (a list of
//                          "unreadable", "read_in_part", "not_entered",
//                          "missing_below", "left_out"); empty for a watch
//                          not counted
//   "seconds"              how long the count took
//   "status"               "ok", "not_found", "not_a_folder",
//                          "name_too_long", "no_access" or "not_counted"
// A count that missed folders is "ok" with "unreadable_folders" above 0.
QByteArray JsonLines(const QList<CountResult>& results, int top = 0);

} // namespace CountReport
