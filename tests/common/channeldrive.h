// A stand-in drive for the channel-15 commands: one medium, the buffer and relative-file channels a program opened, the drive memory, and what the status channel would deliver next.
#pragma once

#include "drivers/drivebuffer.h"
#include "drivers/filedriverbase.h"
#include "drivers/relativefile.h"
#include "iec/doscommands.h"
#include "iec/doscontext.h"
#include "iec/drivememory.h"

#include <QByteArray>
#include <QMap>

// The drive as the commands reach it: one medium, the channels a program opened, the drive memory, and
// what the status channel would deliver next.
class ChannelDrive : public DosContext
{
public:
    FileDriverBase* currentDriver() const override { return medium; }
    FileDriverBase* driverForFile(const QString&) const override { return nullptr; }
    bool isWriteProtected() const override { return writeProtected; }
    bool saveOpen() const override { return false; }
    CBM::IOErrorMessage openFile(const QString&) override { return CBM::StatusFileNotFound; }
    CBM::IOErrorMessage initialize() override { return CBM::StatusOk; }
    CBM::IOErrorMessage resetDrive() override { return CBM::StatusDosVersion; }
    void setStatus(CBM::IOErrorMessage code, int track, int sector) override { status = {code, track, sector}; }
    void writeDriveMemory(unsigned short address, const QByteArray& data) override { memory.write(address, data); }
    QByteArray readDriveMemory(unsigned short address, unsigned short count) const override
    {
        QByteArray out;
        memory.read(address, count, out);
        return out;
    }
    void answerOnStatusChannel(const QByteArray& data) override { answer = data; }
    DriveBuffer* channelBuffer(int channel) override { return buffers.contains(channel) ? &buffers[channel] : nullptr; }
    RelativeFile* channelRelativeFile(int channel) override { return relative.contains(channel) ? &relative[channel] : nullptr; }
    unsigned short deviceNumber() const override { return 8; }
    void setDeviceNumber(unsigned short) override {}
    CBM::IOErrorMessage swapDisk(int) override { return CBM::StatusOk; }

    // Runs a command string; the code it answers.
    CBM::IOErrorMessage run(const QByteArray& command)
    {
        status = {};
        const CBM::IOErrorMessage code = CBMDos::Command::execute(command, *this);
        if (status.status != code)
            status = {code, 0, 0};
        return code;
    }

    // The buffer's bytes from its pointer as reads of the channel deliver them, up to the one with EOI.
    QByteArray readChannel(int channel)
    {
        QByteArray out;
        bool last = false;
        for (int i = 0; i < DriveBuffer::size && !last; ++i)
            out.append(static_cast<char>(buffers[channel].read(last)));
        return out;
    }

    FileDriverBase* medium = nullptr;
    bool writeProtected = false;
    DriveMemory memory;
    QByteArray answer;
    QMap<int, DriveBuffer> buffers;
    QMap<int, RelativeFile> relative;
    BlockResult status;
};

