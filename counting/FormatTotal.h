// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// A folder's total as the size column shows it: whole bytes, digits grouped
// by threes with the user's locale's separator, never left out.
QByteArray FormatTotal(qint64 total);
