// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

// The width in characters of the terminal `stream` writes to: 0 when it is
// not a terminal, 80 when the terminal does not say.
int TerminalWidth(FILE* stream);
