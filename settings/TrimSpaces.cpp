// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/TrimSpaces.h"

// Two indexes close in from both ends; blanks alone leave them equal, so the result is empty.
void TrimSpaces(QByteArray& text)
{
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    qsizetype end = text.size();
    while (end > begin && text[end - 1] == ' ')
        --end;
    text = text.mid(begin, end - begin);
}
