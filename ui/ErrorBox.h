// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <functional>
#include <QString>

// The program's error box, and the guards that route an error escaping a
// handler into it. The application object sends every error that escapes an
// event handler here; the rest of the interrupted handler does not run.
class ErrorBox
{
public:
    // Runs `handler` as an event handler runs: an error that escapes it is
    // shown in the error box. For code that no event starts (window
    // creation) or that must finish its own work before reporting.
    static void Guard(const std::function<void()>& handler);

    // Wraps a handler for connecting to a signal: an error that escapes it is
    // shown right there, instead of unwinding through Qt's own frames, which
    // are not built to be unwound and would leak what they hold.
    template <class Handler> static auto Guarded(Handler handler)
    {
        return [handler = std::move(handler)] { Guard(handler); };
    }

    // Shows the error box for the exception being handled.
    static void ShowError(const std::exception_ptr& error);

    // A box like the error box, with a warning icon, for what the user
    // should know though nothing failed.
    static void ShowWarning(const QString& text);

    // The box's text: the description followed by a full stop, unless it is
    // empty or already ends in a character whose code is not above the full
    // stop's (".", "!", ")", a blank ...).
    static QString ErrorText(const QString& description);
};
