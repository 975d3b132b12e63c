// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The checks the fuzz targets run on arbitrary bytes, shared with the test
// that replays their seeds and every input that once failed. Each returns
// normally, or aborts when a property breaks; the sanitizers catch the rest.
namespace FuzzHarness {

// Writes `bytes` as "Bytetall.ini" in a scratch folder and reads it with the
// real reader; then what the writer makes of the result must read back to
// the same window geometry, interval and watches.
void CheckSettingsFile(const QByteArray& bytes);

// Builds a window from `bytes`: six header values (four bytes each, the whole
// 32-bit range), then watches as length-prefixed texts (path, description,
// extra) of any bytes. What the writer makes of it must read back as the
// same watches (an empty description as the path) and the same header
// values, held to what a window can be.
void CheckRoundTrip(const QByteArray& bytes);

// The watches' options file. With the first byte even, the rest is read as
// the file: what reads must be written and read back the same, and written
// again the same. With it odd, the rest builds folders and patterns as
// length-prefixed texts of any bytes (a text of length 0 after a folder's
// patterns ends them), which must read back exactly from what is written.
void CheckWatchOptions(const QByteArray& bytes);

// The first byte chooses upper-casing, the rest is the path.
void CheckDefaultDescription(const QByteArray& bytes);

} // namespace FuzzHarness
