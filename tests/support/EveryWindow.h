// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QStringList>

class QWidget;

// Every window of the program as the user sees it, for checks that must
// hold in all of them: the main window, its menus, the Add, Edit watch,
// Preferences and About dialogs, the History window without and with a
// history, the Watch options dialog without and with the note that it
// cannot save, and an error box. Each is opened in a program started anew in a
// fresh folder that watches one fixture folder, with the application font,
// style and palette the test has set.
namespace EveryWindow {

QStringList Names();

// Opens window `name` and calls `check` with it (with each of the menus for
// "menus") while it shows.
void Visit(const QString& name, const std::function<void(QWidget*)>& check);

} // namespace EveryWindow
