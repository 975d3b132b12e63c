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

// The first byte chooses upper-casing, the rest is the path.
void CheckDefaultDescription(const QByteArray& bytes);

} // namespace FuzzHarness
