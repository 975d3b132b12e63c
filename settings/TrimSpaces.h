// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Removes every blank (character 32) at the start and at the end of `text`,
// in place. Tabs and other characters stay.
void TrimSpaces(QByteArray& text);
