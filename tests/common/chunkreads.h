// Holds a driver's readBytes() to the byte-by-byte meaning of a read chunk: two drivers on the same file,
// one read in chunks, the other with getc() and isEOF(), compared chunk by chunk.
#pragma once

#include "drivers/filedriverbase.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace ChunkReads {

// One getc() and one isEOF() per byte, at least one byte: what every driver's readBytes() answers.
inline int readByteByByte(FileDriverBase& driver, char* data, int maxBytes, bool& atEnd)
{
    int count = 0;
    do {
        data[count++] = driver.getc();
        atEnd = driver.isEOF();
    } while (count < maxBytes && !atEnd);
    return count;
}

// One chunk as the board sees it, with the driver's state after it.
struct Chunk {
    QByteArray bytes;
    bool atEnd = false;
    unsigned char status = 0;
    bool endedEarly = false;
    int fileStatus = 0;
    bool operator==(const Chunk& other) const
    {
        return bytes == other.bytes && atEnd == other.atEnd && status == other.status && endedEarly == other.endedEarly
               && fileStatus == other.fileStatus;
    }
    QString describe() const
    {
        return QStringLiteral("%1 bytes, end %2, status %3, ended early %4, file status %5")
            .arg(bytes.size())
            .arg(atEnd)
            .arg(status)
            .arg(endedEarly)
            .arg(fileStatus);
    }
};

inline Chunk nextChunk(FileDriverBase& driver, int maxBytes, bool inOneCall)
{
    QByteArray data(maxBytes, '\0');
    bool atEnd = false;
    data.resize(inOneCall ? driver.readBytes(data.data(), maxBytes, atEnd)
                          : readByteByByte(driver, data.data(), maxBytes, atEnd));
    return {data, atEnd, driver.status(), driver.readEndedEarly(), int(driver.fileStatus())};
}

struct Outcome {
    // Empty when every chunk matched; else which one did not, and how.
    QString mismatch;
    // The bytes up to and including the first chunk that ended the file.
    QByteArray served;
    int chunks = 0;
};

// Reads both drivers (opened on the same file) in step until three chunks have come past the end, at most
// maxChunks; beforeChunk(i) runs before chunk i on both (a close, a change of the file on the host).
inline Outcome compare(FileDriverBase& inChunks, FileDriverBase& byteByByte, int chunkSize, int maxChunks,
                       const std::function<void(int)>& beforeChunk = {})
{
    Outcome outcome;
    int pastTheEnd = 0;
    for (int i = 0; i < maxChunks && pastTheEnd < 3; ++i) {
        if (beforeChunk)
            beforeChunk(i);
        const Chunk got = nextChunk(inChunks, chunkSize, true);
        const Chunk expected = nextChunk(byteByByte, chunkSize, false);
        ++outcome.chunks;
        if (!(got == expected)) {
            outcome.mismatch = QStringLiteral("chunk %1: %2; byte by byte: %3").arg(i).arg(got.describe(), expected.describe());
            return outcome;
        }
        if (pastTheEnd == 0)
            outcome.served += got.bytes;
        if (got.atEnd)
            ++pastTheEnd;
    }
    if (pastTheEnd < 3)
        outcome.mismatch = QStringLiteral("no end within %1 chunks").arg(maxChunks);
    return outcome;
}

} // namespace ChunkReads
