// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QWidget>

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

// Where a user's keys go: the open pop-up menu, or else the widget that has
// the keyboard focus. Tests send their keys here, never to a widget of their
// choosing, so that a window that gives the focus to the wrong control (or
// to none) fails them.
inline QWidget* Focused()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

// Types `text` as the user would: into whatever has the focus.
inline void TypeText(const QString& text)
{
    QWidget* focused = Focused();
    QVERIFY2(focused, "no widget has the focus");
    TypeText(focused, text);
}

// Presses `key` as the user would: on whatever has the focus.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focused = Focused();
    QVERIFY2(focused, "no widget has the focus");
    QTest::keyClick(focused, key, modifiers);
}

// Makes `window` active again, as a window manager does when a dialog over
// it closes (the offscreen platform leaves no window active then).
inline bool GiveFocusBack(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Waits until `window` is active with the focus inside it: a dialog opened by
// exec() takes the focus a moment after it shows.
inline bool WaitForFocusIn(QWidget* window)
{
    return QTest::qWaitFor([window] {
        return window->isActiveWindow() && QApplication::focusWidget() &&
               QApplication::focusWidget()->window() == window;
    });
}

// Presses `keys` ("Alt+E", "Ins", "P") on whatever has the focus. A button
// reached by its mnemonic is held down and clicks a moment later: that click
// is waited for, so the next key comes after it.
inline void PressKeys(const QString& keys)
{
    const QKeySequence sequence = QKeySequence::fromString(keys);
    QVERIFY2(!sequence.isEmpty(), qPrintable(keys));
    QList<QPointer<QAbstractButton>> buttons;
    if (QWidget* focused = Focused())
        for (QAbstractButton* button : focused->window()->findChildren<QAbstractButton*>())
            buttons.append(button);
    const QKeyCombination key = sequence[0];
    PressKey(key.key(), key.keyboardModifiers());
    for (const QPointer<QAbstractButton>& button : buttons)
        if (button && button->isDown())
            QTRY_VERIFY(!button || !button->isDown());
}
