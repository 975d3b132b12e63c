// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Holds a box to the digits 0 to 9, whatever route the text takes: typing,
// a paste by keys or by the box's menu, the X11 selection, a drop. An edit
// that would put anything else into the box is undone whole. Text the
// program sets itself is not checked.
class DigitsOnly : public QValidator
{
    Q_OBJECT

public:
    explicit DigitsOnly(QObject* parent = nullptr);

    // Whether `c` is one of the digits 0 to 9; other scripts' digits are not.
    static bool IsDigit(QChar c);

    State validate(QString& input, int& position) const override;
};
