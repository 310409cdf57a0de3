// What the request hub talks to besides its media: the way out to the board, and the viewers.
#pragma once

#include <QByteArray>
#include <QString>

class FileDriverBase;

// What the board needs from the drive that owns a hub: the way its responses leave, the device
// number and the write-protect switch. Without one nothing is sent, saves are refused and the close
// response names device 8.
class IBoardOutput
{
public:
    virtual ~IBoardOutput() = default;
    virtual void writePort(const QByteArray& data, bool flush) = 0;
    virtual bool isWriteProtected() const = 0;
    virtual unsigned short deviceNumber() const = 0;
    virtual void setDeviceNumber(unsigned short deviceNumber) = 0;
};

// What a viewer may want to know; every notification does nothing unless overridden.
class IFileOpsNotify
{
public:
    virtual ~IFileOpsNotify() = default;
    virtual void directoryChanged(const QString& /*path*/) {}
    virtual void imageMounted(const QString& /*name*/, FileDriverBase* /*driver*/) {}
    virtual void imageUnmounted() {}
    virtual void fileLoading(const QString& /*name*/, unsigned short /*size*/) {}
    virtual void fileSaving(const QString& /*name*/) {}
    virtual void bytesRead(unsigned int /*count*/) {}
    virtual void bytesWritten(unsigned int /*count*/) {}
    virtual void fileClosed(const QString& /*name*/) {}
    virtual void deviceReset() {}
    // One line of a listing queued for the board's line requests.
    virtual void listingLine(short /*lineNo*/, const QString& /*text*/) {}
};
