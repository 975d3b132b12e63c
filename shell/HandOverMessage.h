// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayList>

// What a second start sends the window already open on its list: the
// folders to add, as the system's bytes (names need not be UTF-8), each with
// its length; none asks only that the window be raised.
namespace HandOverMessage {

// The answer the window sends once it has the whole message.
constexpr char Received = 'A';

QByteArray Encode(const QByteArrayList& folders);

// The folders of a whole message at the start of `buffer`, which is then
// taken out of it; nothing while the message is still incomplete.
// `malformed` is set when the bytes cannot be one (wrong start, a length
// beyond the limit), and the buffer is then left alone.
std::optional<QByteArrayList> Decode(QByteArray& buffer, bool* malformed);

} // namespace HandOverMessage
