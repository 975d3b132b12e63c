// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/HandOverMessage.h"

#include <QtEndian>

namespace HandOverMessage {

namespace {

const QByteArray Magic = QByteArrayLiteral("BYTETALLY-FOLDERS-1\n");
// A whole message is far below this; more is not ours.
constexpr quint32 Limit = 64u << 20;

void AppendNumber(QByteArray& bytes, quint32 number)
{
    char raw[4];
    qToBigEndian(number, raw);
    bytes.append(raw, 4);
}

// The number at `at`, or nothing when the buffer ends before it.
std::optional<quint32> NumberAt(const QByteArray& bytes, qsizetype at)
{
    if (bytes.size() < at + 4)
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

} // namespace

QByteArray Encode(const QByteArrayList& folders)
{
    QByteArray bytes = Magic;
    AppendNumber(bytes, quint32(folders.size()));
    for (const QByteArray& folder : folders) {
        AppendNumber(bytes, quint32(folder.size()));
        bytes += folder;
    }
    return bytes;
}

std::optional<QByteArrayList> Decode(QByteArray& buffer, bool* malformed)
{
    *malformed = false;
    // Only the bytes that have arrived are compared: "BYTE" counts as incomplete, while a wrong
    // byte is refused at once.
    const qsizetype start = qMin(buffer.size(), Magic.size());
    if (buffer.left(start) != Magic.left(start)) {
        *malformed = true;
        return std::nullopt;
    }
    qsizetype at = Magic.size();
    const std::optional<quint32> count = NumberAt(buffer, at);
    if (!count)
        return std::nullopt;
    at += 4;
    QByteArrayList folders;
    // 64 bits wide, so that adding a 32-bit length cannot wrap round below the limit.
    quint64 total = 0;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<quint32> size = NumberAt(buffer, at);
        // The announced length counts before its bytes arrive, so one beyond the limit is refused
        // without being waited for. For the one folder "/a" the total is 6, and `at` goes from 20
        // past the count to 24, then to 30.
        total += 4 + (size ? *size : 0);
        if (total > Limit) {
            *malformed = true;
            return std::nullopt;
        }
        if (!size || buffer.size() < at + 4 + qsizetype(*size))
            return std::nullopt;
        folders.append(buffer.mid(at + 4, *size));
        at += 4 + qsizetype(*size);
    }
    // Reached only with a whole message; until then the buffer stays as it was and the next call
    // reads from its start again.
    buffer.remove(0, at);
    return folders;
}

} // namespace HandOverMessage
