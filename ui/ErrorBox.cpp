// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ErrorBox.h"

#include "core/ProgramState.h"

#include <QCoreApplication>
#include <QMessageBox>

// Routes an exception of whatever type into a modal box: Guard catches it and passes it on as an
// exception_ptr, and ShowError rethrows it to reach its message. Since exec() waits for the user,
// Guard returns only once the box is closed.
void ErrorBox::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

void ErrorBox::ShowError(const std::exception_ptr& error)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        description = QCoreApplication::translate("ErrorBox", "Unknown error");
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ProgramState::Title),
                    ErrorText(description), QMessageBox::Ok);
    box.exec();
}

void ErrorBox::ShowWarning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(ProgramState::Title), text,
                    QMessageBox::Ok);
    box.exec();
}

QString ErrorBox::ErrorText(const QString& description)
{
    // The test for empty comes first because back() needs a character. "Disk full" gains a stop;
    // "failed (5)" stays as it is.
    if (description.isEmpty() || description.back().unicode() <= u'.')
        return description;
    return description + u'.';
}
