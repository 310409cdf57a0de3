// Shared pieces of the image benchmarks: a board output that only counts, and a full LOAD through the Channels.
#pragma once

#include "iec/channels.h"

#include <QByteArray>

class CountingOutput : public Channels::IBoardOutput
{
public:
    bool isWriteProtected() const override { return false; }
    unsigned short deviceNumber() const override { return 8; }
    void setDeviceNumber(unsigned short) override {}
    void writePort(const QByteArray& data, bool) override
    {
        bytes += static_cast<size_t>(data.size());
        last = data.isEmpty() ? '\0' : data.at(0);
    }
    size_t bytes = 0;
    char last = '\0';
};

// Opens a file of the mounted image, asks its size and reads chunks until the 'E' chunk, then closes.
// Answers the data bytes delivered (the chunk payloads), or 0 when the open failed.
inline size_t loadThroughChannels(Channels& channels, CountingOutput& output, const QByteArray& name,
                                   unsigned short chunkSize = 256)
{
    channels.processOpenCommand(0, name, false);
    if (channels.openState() != Channels::FileReading)
        return 0;
    channels.processGetOpenFileSize();
    size_t delivered = 0;
    // Bounded for safety: no image here holds more than 1 MiB.
    for (int n = 0; n < (1 << 20); ++n) {
        const size_t before = output.bytes;
        channels.processReadFileRequest(chunkSize);
        delivered += output.bytes - before - 2;
        if (output.last == 'E')
            break;
    }
    channels.processCloseCommand();
    return delivered;
}
