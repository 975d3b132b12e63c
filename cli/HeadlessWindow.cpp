// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HeadlessWindow.h"

void HeadlessWindow::SaveSettings()
{
    // Only the settings reader talks to this window, and it never saves;
    // were that to change, the list on disk must still stay untouched.
}
