// The board's request frames as a board sends them, for tests, benchmarks and fuzz seeds that play the board.
#pragma once

#include "protocol/wire.h"

#include <QByteArray>

namespace WireFrames {

// The announcement a board repeats until the host answers it.
inline QByteArray connectString(const QByteArray& version = QByteArray::number(Wire::protocolVersion))
{
    return Wire::connectString + version + Wire::endOfLine;
}

// An open on channel with a name or command; its length byte counts the whole frame. A name too long for one
// frame gives a length byte that wraps, as a broken board's would.
inline QByteArray openFrame(int channel, const QByteArray& name)
{
    QByteArray frame(1, Wire::openRequest);
    frame.append(static_cast<char>(name.size() + Wire::openHeaderSize));
    frame.append(static_cast<char>(channel));
    frame.append(name);
    return frame;
}

// Data for the open save.
inline QByteArray writeFrame(const QByteArray& data)
{
    QByteArray frame(1, Wire::writeRequest);
    frame.append(static_cast<char>(data.size() + Wire::writeHeaderSize));
    frame.append(data);
    return frame;
}

// The next chunk of the open file, chunkSize counting the whole response; 0 asks at the size in force ('R').
inline QByteArray readFrame(int chunkSize = 0)
{
    if (chunkSize == 0)
        return QByteArray(1, Wire::readRequest);
    QByteArray frame(1, Wire::readSizedRequest);
    frame.append(static_cast<char>(chunkSize));
    return frame;
}

// The status text of a code, as the open response on the command channel gave it.
inline QByteArray errorStringFrame(int code)
{
    QByteArray frame(1, Wire::errorStringRequest);
    frame.append(static_cast<char>(code));
    return frame;
}

inline QByteArray sizeFrame() { return QByteArray(1, Wire::sizeRequest); }
inline QByteArray lineFrame() { return QByteArray(1, Wire::lineRequest); }
inline QByteArray closeFrame() { return QByteArray(1, Wire::closeRequest); }

} // namespace WireFrames
