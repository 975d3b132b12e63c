// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QString>
#include <QTimer>

class QWidget;

// Drives a modal window opened by exec(): while it lives, polls for the next
// active modal widget and hands it to `handle`, once. Make it before the call
// that opens the window; it stops polling when it goes out of scope, so a
// window that never opened cannot be answered by a later test. Whatever the
// handler does (a failed check returns from it at once), the window it was
// given is closed when the handler returns: a handler that means to close it
// otherwise (a button pressed by its mnemonic clicks a moment later) waits
// for that itself.
class ModalDriver
{
public:
    // With `wanted`, windows it refuses are passed over (another driver, or
    // the test itself, deals with them).
    explicit ModalDriver(std::function<void(QWidget*)> handle,
                         std::function<bool(QWidget*)> wanted = {});
    virtual ~ModalDriver() = default;

    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

private:
    QTimer poll_;
};

// Records the next modal message box and presses its OK button; other modal
// windows are left alone.
class BoxAnswerer : public ModalDriver
{
public:
    // `first` runs when the box is found, before it is read and answered.
    explicit BoxAnswerer(std::function<void()> first = {});

    bool seen = false;
    QString title;
    QString text;
    int icon = -1;
    // Exactly one button, and it is OK.
    bool okOnly = false;
};
