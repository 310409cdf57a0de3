// Drives a Channels hub the way the board does (open, size, chunks, close, line requests) and checks the framing.
#pragma once

#include "iec/channels.h"
#include "recordinglistener.h"

#include <QByteArray>
#include <QList>

class LoadSession
{
public:
    struct Line {
        int lineNo;
        QByteArray text;
    };
    struct Load {
        int openState = -1;       // from the open response; -1 when it was malformed
        int size = -1;            // from the size response
        QByteArray data;          // payloads of all chunks up to and including the 'E' chunk
        QByteArray closeResponse; // 'N', length, name
        bool framingOk = false;   // every response had the expected shape
    };

    LoadSession() { attach(channels, &listener); }

    // Opens a name on channel 0; the open state from the response, or -1 when the response is malformed.
    int open(const QByteArray& name)
    {
        listener.take();
        channels.processOpenCommand(0, name, false);
        const QByteArray response = listener.take();
        if (response.size() != 3 || response.at(0) != '>' || response.at(2) != '\r')
            return -1;
        return static_cast<unsigned char>(response.at(1));
    }

    // Fetches listing records until 'l'; *complete is false when the framing broke or 'l' never came.
    QList<Line> lines(bool* complete, int maxLines = 2000)
    {
        QList<Line> result;
        *complete = false;
        for (int n = 0; n < maxLines; ++n) {
            channels.processLineRequest();
            const QByteArray record = listener.take();
            if (record == QByteArray(1, 'l')) {
                *complete = true;
                return result;
            }
            if (record.size() < 4 || record.at(0) != 'L' || static_cast<unsigned char>(record.at(1)) != record.size() - 2)
                return result;
            const int lineNo = static_cast<unsigned char>(record.at(2)) | (static_cast<unsigned char>(record.at(3)) << 8);
            result.append({lineNo, record.mid(4)});
        }
        return result;
    }

    // Opens and lists; an empty result with *complete false when the open did not answer a listing.
    QList<Line> listing(const QByteArray& name, bool* complete)
    {
        *complete = false;
        const int state = open(name);
        if (state != Channels::DirectoryListing && state != Channels::MediaInfoListing)
            return {};
        return lines(complete);
    }

    // The whole exchange of a LOAD of a file of the current medium.
    Load load(const QByteArray& name, unsigned short chunkSize = 256)
    {
        Load result;
        result.openState = open(name);
        if (result.openState != Channels::FileReading)
            return result;
        channels.processGetOpenFileSize();
        const QByteArray size = listener.take();
        if (size.size() != 3 || size.at(0) != 'S')
            return result;
        result.size = (static_cast<unsigned char>(size.at(1)) << 8) | static_cast<unsigned char>(size.at(2));

        // Bounded: a driver that never ends its file must not hang the test.
        const int maxChunks = (1 << 20) / qMax(1, chunkSize - 2) + 4;
        bool ended = false;
        for (int n = 0; n < maxChunks && !ended; ++n) {
            channels.processReadFileRequest(chunkSize);
            const QByteArray chunk = listener.take();
            if (chunk.size() < 2 || (chunk.at(0) != 'B' && chunk.at(0) != 'E')
                || static_cast<unsigned char>(chunk.at(1)) != chunk.size() - 2)
                return result;
            ended = chunk.at(0) == 'E';
            result.data.append(chunk.mid(2));
        }
        channels.processCloseCommand();
        result.closeResponse = listener.take();
        result.framingOk = ended;
        return result;
    }

    Channels channels;
    RecordingListener listener;
};
