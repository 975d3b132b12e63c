// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/SettingsFile.h"

// The program's five windows. Creating a Forms creates them once, in the
// order main window, Add Directory dialog, About box, Preferences dialog,
// Edit watch dialog, each reachable through its global reference (Form1,
// frmAddFiles, AboutBox, frmSettings, frmEditWatch) before its creation
// handler runs. An error in a creation handler is shown in the error box and
// start-up goes on with the next window. The windows live until the Forms is
// destroyed.
class Forms
{
public:
    // The main window keeps its watches in `settings`.
    explicit Forms(const SettingsFile& settings = SettingsFile());
    ~Forms();

    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;
};
