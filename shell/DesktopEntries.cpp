// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DesktopEntries.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace DesktopEntries {

namespace {

// The first word of an Exec value, where a quoted word may hold blanks.
QString FirstWord(const QString& value)
{
    if (value.startsWith(QLatin1Char('"'))) {
        const qsizetype end = value.indexOf(QLatin1Char('"'), 1);
        // For `"/a b/x" %F` the closing quote is at 7, so six characters from 1 give /a b/x.
        // Without a closing quote the length is -1, which takes the rest.
        return value.mid(1, end < 0 ? -1 : end - 1);
    }
    return value.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

} // namespace

QString OwnId()
{
    return QStringLiteral("io.github.bytetally.Bytetally.desktop");
}

bool RunsBytetally(const QString& desktopId)
{
    if (desktopId.isEmpty())
        return false;
    // The package's own id is answered from its name alone, so no file needs to be found for it.
    if (desktopId == OwnId())
        return true;
    QFile file(QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId));
    // locate() gives an empty path for an id that is not installed; opening that fails, and the
    // answer is false.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ExecProgram(file.readAll()) == QLatin1String("bytetally");
}

QString ExecProgram(const QByteArray& entry)
{
    // Other groups, such as desktop actions, may have Exec lines of their own, which must not
    // count.
    bool inMainGroup = false;
    for (const QByteArray& rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec")))
            if (const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
                key == QLatin1String("Exec"))
                return QFileInfo(FirstWord(line.section(QLatin1Char('='), 1).trimmed())).fileName();
    }
    return QString();
}

} // namespace DesktopEntries
