// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

// The application object. It catches whatever error escapes an event
// handler, shows it in the program's error box and goes back to the event
// loop; the rest of the interrupted handler does not run.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
