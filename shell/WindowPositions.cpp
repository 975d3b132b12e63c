// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/WindowPositions.h"

#include <QGuiApplication>

namespace WindowPositions {

bool Known()
{
    // "wayland", "wayland-egl", "wayland-xcomposite-glx" and the like. A
    // program on XWayland runs on "xcb", where positions work.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace WindowPositions
