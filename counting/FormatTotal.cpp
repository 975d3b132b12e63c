// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/FormatTotal.h"

#include <QLocale>

// Formats in the default locale, clearing any option in it that would drop group separators.
QByteArray FormatTotal(qint64 total)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(total).toUtf8();
}
