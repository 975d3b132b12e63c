#pragma once

#include <exception>
#include <functional>
#include <QApplication>

// The application object. It catches whatever error escapes an event
// handler, shows it in the program's error box and goes back to the event
// loop; the rest of the interrupted handler does not run.
class Application : public QApplication
{
    Q_OBJECT

public:
    static constexpr char Title[] = "Bytetally";

    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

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

    // The box's text: the description followed by a full stop, unless it is
    // empty or already ends in a character whose code is not above the full
    // stop's (".", "!", ")", a blank ...).
    static QString ErrorText(const QString& description);
};
