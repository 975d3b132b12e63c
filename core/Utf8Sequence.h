// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The length of the valid UTF-8 sequence of one character that starts at
// `at` in `bytes`: 2 to 4, or 0 when the bytes there are no such sequence
// (an ASCII byte included). Overlong forms, surrogates and values past
// Unicode are no text: every writer that keeps text apart from raw bytes
// asks here.
qsizetype Utf8SequenceLength(const QByteArray& bytes, qsizetype at);
