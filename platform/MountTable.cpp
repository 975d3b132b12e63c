// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MountTable.h"

#include <QFile>

namespace {

// Undoes the octal escapes (\040 for a blank, ...) of a mountinfo field.
QByteArray UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three digits must follow the backslash: "my\040disk" has octal 40, which is 32, a blank.
        // Skipping 3 here and 1 in the loop passes the whole escape; anything else is copied as it
        // is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

} // namespace

// No value means the list could not be opened, which callers must tell apart from an empty list.
std::optional<QByteArrayList> ReadMountPoints()
{
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArrayList mountPoints;
    for (const QByteArray& line : mountInfo.readAll().split('\n')) {
        // id parent major:minor root mount-point options ...
        const QList<QByteArray> fields = line.split(' ');
        // The mount point is the fifth field. Blanks inside it are escaped, so splitting comes
        // before unescaping. The empty piece after the last newline has too few fields and drops
        // out.
        if (fields.size() >= 5)
            mountPoints.append(UnescapeMountField(fields[4]));
    }
    return mountPoints;
}

std::unordered_set<std::string> MountPointsUnder(const std::string& root, bool& known)
{
    std::unordered_set<std::string> under;
    const std::optional<QByteArrayList> all = ReadMountPoints();
    known = all.has_value();
    if (!all)
        return under;
    // The added slash keeps "/data2" out of "/data", and the length test leaves out the root
    // itself. `root` must therefore come without a trailing slash, unless it is "/".
    const std::string prefix = root == "/" ? root : root + '/';
    for (const QByteArray& mountPoint : *all) {
        const std::string point = mountPoint.toStdString();
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0)
            under.insert(point);
    }
    return under;
}
