#include "app/Application.h"

#include "ui/ProgramIcon.h"

#include <QMessageBox>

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
        ShowError(std::current_exception());
    }
    return false;
}

void Application::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void Application::ShowError(const std::exception_ptr& error)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        description = QStringLiteral("Unknown error");
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Title), ErrorText(description),
                    QMessageBox::Ok);
    box.exec();
}

QString Application::ErrorText(const QString& description)
{
    if (description.isEmpty() || description.back().unicode() <= u'.')
        return description;
    return description + u'.';
}
