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

// Types `text` into `widget` one character at a time, as key presses that
// carry the character (any character, not only those on a US keyboard).
inline void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
