// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows' texts in the user's language. The program's own translations
// are built into it; Qt's, for the standard buttons and dialogs, come from
// Debian's Qt translations package when it is installed. The command line's
// output is English whatever the language: scripts read it.
class Translations
{
public:
    // Installs the translators for the user's locale (from LANGUAGE, LC_ALL,
    // LC_MESSAGES or LANG, as QLocale reads them) on the running
    // application. Under an English or the C locale no text changes.
    static void Install();
};
