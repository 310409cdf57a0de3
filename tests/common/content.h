// File contents for tests whose data must show where it came from: bytes of no period, different for each seed.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Content {

// Bytes of a file, different for every seed and without a repeating stretch, so that a block from the wrong
// file or from the wrong place in it shows (a xorshift sequence; the same bytes in every run).
inline QByteArray distinct(int size, int seed)
{
    QByteArray bytes(size, 0);
    quint32 x = 0x9E3779B9u * static_cast<quint32>(seed + 1);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

} // namespace Content
