// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as PNG files for the desktop's icon theme, drawn
// by the same code as the icon in the program's windows.
//
//   write-icons DIR    writes DIR/NxN/apps/io.github.bytetally.Bytetally.png

#include "ui/ProgramIcon.h"

#include <cstdio>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-icons DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QString size = QStringLiteral("%1x%1/apps").arg(side);
        if (!out.mkpath(size) ||
            !ProgramIcon::Icon()
                 .pixmap(side, side)
                 .save(out.filePath(size + QStringLiteral("/io.github.bytetally.Bytetally.png"))))
            return 1;
    }
    return 0;
}
