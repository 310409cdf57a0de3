// Plays the board over a pseudo-terminal: the handshake, LOADs chunk by chunk, SAVEs in data frames and
// listings line by line, each response checked for its frame before its contents are used.
#pragma once

#include "protocol/wire.h"
#include "ptypair.h"
#include "wireframes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

class BoardPlayer
{
public:
    // pump runs between polls when the program lives in this process (an event loop step).
    explicit BoardPlayer(PtyPair& pty, std::function<void()> pump = {}, int answerTimeoutMs = 5000)
        : m_pty(pty)
        , m_pump(std::move(pump))
        , m_timeoutMs(answerTimeoutMs)
    {
    }

    // The largest payload of one write frame (its length byte counts the letter and itself).
    static constexpr int maxWriteData = 253;

    // Sends the connection string until the accept reply arrives (the string waits in the terminal until the
    // program opens its end; it is repeated in case the program dropped it). The milliseconds to the first
    // reply, or -1 after deadlineMs. Replies to repeated strings are collected; all must be accepts.
    qint64 connect(int deadlineMs, int resendMs = 500)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < deadlineMs) {
            if (!m_pty.write(WireFrames::connectString()))
                return -1;
            const QByteArray reply = m_pty.readLine(resendMs, m_pump);
            if (reply.isEmpty())
                continue;
            const qint64 after = clock.elapsed();
            lastAccept = reply;
            if (!reply.startsWith(Wire::acceptReply))
                return -1;
            for (const QByteArray& line : m_pty.readAvailable(300, m_pump).split(Wire::endOfLine)) {
                if (!line.isEmpty() && !line.startsWith(Wire::acceptReply))
                    return -1;
            }
            return after;
        }
        return -1;
    }

    // Open on channel 0: the open state, or -1 when the response is missing or malformed.
    int open(const QByteArray& name)
    {
        if (!m_pty.write(WireFrames::openFrame(Wire::loadChannel, name)))
            return -1;
        return openResponse();
    }
    // Open on channel 1 (a SAVE): the status code the host answered, or -1.
    int openWrite(const QByteArray& name)
    {
        if (!m_pty.write(WireFrames::openFrame(Wire::saveChannel, name)))
            return -1;
        return openResponse();
    }

    // The status channel opened as the board reads it: the status code, or -1.
    int status()
    {
        if (!m_pty.write(WireFrames::openFrame(Wire::commandChannel, QByteArray())))
            return -1;
        return openResponse();
    }

    // The size of the open file, or -1.
    int size()
    {
        if (!m_pty.write(WireFrames::sizeFrame()))
            return -1;
        const QByteArray answer = m_pty.readExactly(3, m_timeoutMs, m_pump);
        if (answer.size() != 3 || answer.at(0) != Wire::sizeResponse)
            return -1;
        return (static_cast<unsigned char>(answer.at(1)) << 8) | static_cast<unsigned char>(answer.at(2));
    }

    // One read chunk: 'R' with chunkSize 0 (the size in force), else 'N' with that size. False when no
    // well-formed chunk came back.
    bool chunk(int chunkSize, QByteArray& data, bool& last)
    {
        if (!m_pty.write(WireFrames::readFrame(chunkSize)))
            return false;
        const QByteArray answer = m_pty.readUntil(frameLength, m_timeoutMs, m_pump);
        if (answer.size() < 2 || (answer.at(0) != Wire::chunkResponse && answer.at(0) != Wire::lastChunkResponse))
            return false;
        data = answer.mid(Wire::chunkHeaderSize);
        last = answer.at(0) == Wire::lastChunkResponse;
        return true;
    }

    // The close response: 'N'/'n', length, name; or 'C' and the device number.
    QByteArray close()
    {
        if (!m_pty.write(WireFrames::closeFrame()))
            return QByteArray();
        return m_pty.readUntil(
            [](const QByteArray& b) {
                if (b.size() < 2)
                    return -1;
                if (b.at(0) == Wire::deviceCloseResponse)
                    return 2;
                return frameLength(b);
            },
            m_timeoutMs, m_pump);
    }

    // A whole LOAD of a host file. chunkSize gives the size to ask for before each chunk (0: 'R').
    // Answers the loaded bytes; fault says what went wrong, empty when nothing did.
    QByteArray load(const QByteArray& name, const std::function<int()>& chunkSize = {})
    {
        fault.clear();
        const int state = open(name);
        if (state != Wire::openedFile)
            return failed(QStringLiteral("open of %1 answered state %2").arg(QString::fromLatin1(name)).arg(state));
        const int announced = size();
        if (announced < 0)
            return failed(QStringLiteral("no size response"));
        QByteArray loaded;
        // Every chunk carries at least one byte, so a file of n bytes takes at most n chunks.
        for (int chunks = 0; chunks <= announced + 1; ++chunks) {
            QByteArray data;
            bool last = false;
            if (!chunk(chunkSize ? chunkSize() : 0, data, last))
                return failed(QStringLiteral("chunk %1 missing or malformed").arg(chunks));
            loaded += data;
            if (last) {
                const QByteArray closed = close();
                if (closed != QByteArray(1, Wire::loadCloseResponse) + char(name.size()) + name)
                    return failed(QStringLiteral("close answered %1").arg(QString::fromLatin1(closed.toHex())));
                return loaded;
            }
        }
        return failed(QStringLiteral("no end chunk"));
    }

    // Data frames of at most maxWriteData bytes, or of the given sizes cycled.
    bool writeData(const QByteArray& data, int frameSize = maxWriteData)
    {
        for (int at = 0; at < data.size(); at += frameSize) {
            if (!m_pty.write(WireFrames::writeFrame(data.mid(at, frameSize))))
                return false;
        }
        return true;
    }

    // A whole SAVE: open on channel 1, data frames, close. True when every response was as a board
    // expects; fault says why not.
    bool save(const QByteArray& name, const QByteArray& data, int frameSize = maxWriteData)
    {
        fault.clear();
        const int status = openWrite(name);
        if (status != 0) {
            fault = QStringLiteral("save open of %1 answered %2").arg(QString::fromLatin1(name)).arg(status);
            return false;
        }
        if (!writeData(data, frameSize)) {
            fault = QStringLiteral("data frames not written");
            return false;
        }
        QByteArray bare = name;
        if (bare.startsWith('@'))
            bare.remove(0, 1);
        if (bare.startsWith(':'))
            bare.remove(0, 1);
        const QByteArray closed = close();
        if (closed != QByteArray(1, Wire::saveCloseResponse) + char(bare.size()) + bare) {
            fault = QStringLiteral("save close answered %1").arg(QString::fromLatin1(closed.toHex()));
            return false;
        }
        return true;
    }

    // LOAD"$": the listing records ('L', length, line number, text) up to the end mark, or an empty list
    // with fault set.
    QList<QByteArray> listing(int maxLines)
    {
        fault.clear();
        QList<QByteArray> lines;
        const int state = open("$");
        if (state != Wire::openedListing) {
            fault = QStringLiteral("listing open answered state %1").arg(state);
            return {};
        }
        for (int i = 0; i <= maxLines; ++i) {
            if (!m_pty.write(WireFrames::lineFrame())) {
                fault = QStringLiteral("line request not written");
                return {};
            }
            const QByteArray record = m_pty.readUntil(
                [](const QByteArray& b) {
                    if (!b.isEmpty() && b.at(0) == Wire::listingEndResponse)
                        return 1;
                    return frameLength(b);
                },
                m_timeoutMs, m_pump);
            if (record == QByteArray(1, Wire::listingEndResponse)) {
                if (close() != QByteArray(1, Wire::deviceCloseResponse) + char(8)) {
                    fault = QStringLiteral("listing close malformed");
                    return {};
                }
                return lines;
            }
            if (record.size() < 4 || record.at(0) != Wire::lineResponse) {
                fault = QStringLiteral("listing record %1 missing or malformed").arg(i);
                return {};
            }
            lines << record;
        }
        fault = QStringLiteral("listing longer than %1 lines").arg(maxLines);
        return {};
    }

    PtyPair& pty() { return m_pty; }

    QString fault;
    QByteArray lastAccept;

private:
    // The length of the letter-length-payload frame at the start of b, or -1 while it is incomplete.
    static int frameLength(const QByteArray& b)
    {
        if (b.size() < 2)
            return -1;
        const int total = 2 + static_cast<unsigned char>(b.at(1));
        return b.size() >= total ? total : -1;
    }
    int openResponse()
    {
        const QByteArray answer = m_pty.readExactly(3, m_timeoutMs, m_pump);
        if (answer.size() != 3 || answer.at(0) != Wire::openResponse || answer.at(2) != Wire::endOfLine)
            return -1;
        return static_cast<unsigned char>(answer.at(1));
    }
    QByteArray failed(const QString& why)
    {
        fault = why;
        return QByteArray();
    }

    PtyPair& m_pty;
    std::function<void()> m_pump;
    int m_timeoutMs;
};
