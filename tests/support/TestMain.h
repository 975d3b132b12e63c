#pragma once

#include "app/Application.h"

#include <QLocale>
#include <QTest>

// A test program's main: the program's own application object, so that the
// top-level error box is active, on the offscreen platform unless another one
// is asked for, with the locale pinned.
#define BYTETALLY_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));                     \
        Application app(argc, argv);                                                               \
        app.setQuitOnLastWindowClosed(false);                                                      \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
