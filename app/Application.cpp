// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include "ui/ErrorBox.h"
#include "ui/ProgramIcon.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The name identifies the program to the desktop; no display name is set,
    // since Qt would append it to every window caption.
    setApplicationName(QStringLiteral("bytetally"));
    setDesktopFileName(QStringLiteral("io.github.bytetally.Bytetally"));
    // Every window and message box shows the program's icon.
    setWindowIcon(ProgramIcon::Icon());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorBox::ShowError(std::current_exception());
    }
    return false;
}
