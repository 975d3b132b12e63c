// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the window system lets a program place its windows and tells it
// where they are. Wayland does neither: a window's place is the compositor's
// alone, and the position Qt reports there is no place on any screen.
namespace WindowPositions {

// Decided by the platform plug-in of the running application (a
// QGuiApplication must exist); the same for the whole run.
bool Known();

} // namespace WindowPositions
