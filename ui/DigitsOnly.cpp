// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DigitsOnly.h"

#include <algorithm>

DigitsOnly::DigitsOnly(QObject* parent) : QValidator(parent) {}

bool DigitsOnly::IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QValidator::State DigitsOnly::validate(QString& input, int&) const
{
    // An empty box is left to the check on Ok, as are numbers out of range.
    return std::all_of(input.cbegin(), input.cend(), IsDigit) ? Acceptable : Invalid;
}
