// What the DOS commands of channel 15 may reach of the drive, and nothing more.
#pragma once

#include "drivers/cbmstatus.h"

class DriveBuffer;
class FileDriverBase;
class RelativeFile;
class QByteArray;
class QString;

class DosContext
{
public:
    // The medium the commands work on: the host folder unless an image is mounted; never null.
    virtual FileDriverBase* currentDriver() const = 0;
    // The medium that claims a file name by its ending, or null.
    virtual FileDriverBase* driverForFile(const QString& fileName) const = 0;
    // True when no command may change the current medium: the user's write-protect switch is on (or no
    // drive is attached to lift it), or the medium lies outside the served folder.
    virtual bool isWriteProtected() const = 0;
    // True while the board has a file open for saving.
    virtual bool saveOpen() const = 0;

    // Navigates or mounts exactly as a load of the same name would.
    virtual CBM::IOErrorMessage openFile(const QString& name) = 0;
    // Initialize (I): the disk stays in the drive, as on a 1541, so a loader that asks for the next disk
    // and sends I reads what the user put in meanwhile (a mounted image is read again before every use
    // anyway); answers 00.
    virtual CBM::IOErrorMessage initialize() = 0;
    // The drive's own reset (UJ, UI): every channel closed (a save not closed is dropped), the drive
    // memory cleared, the medium and the folder kept; answers the DOS version status, and the viewer
    // hears of the reset.
    virtual CBM::IOErrorMessage resetDrive() = 0;
    // Sets the status with the track and sector its error string shows (a scratch puts the number of
    // files removed in the track field). A command that sets its own status returns that code.
    virtual void setStatus(CBM::IOErrorMessage code, int track = 0, int sector = 0) = 0;
    virtual void writeDriveMemory(unsigned short address, const QByteArray& bytes) = 0;
    // count bytes of the drive memory from address on (M-R).
    virtual QByteArray readDriveMemory(unsigned short address, unsigned short count) const;
    // The bytes the next read of the status channel delivers in place of the status text, once, binary
    // bytes included (M-R); the status is read as usual after them.
    virtual void answerOnStatusChannel(const QByteArray& bytes);

    // The channels the block and position commands name: the buffer of a channel opened with "#", and the
    // relative file open on a channel; null when the channel has none (the commands answer 70).
    virtual DriveBuffer* channelBuffer(int channel);
    virtual RelativeFile* channelRelativeFile(int channel);

    // The number the drive answers the bus under (8 while no drive is attached); a change without a drive
    // goes nowhere.
    virtual unsigned short deviceNumber() const = 0;
    virtual void setDeviceNumber(unsigned short number) = 0;

    // Puts the next (step 1) or previous (-1) disk of the drive's list of disks in, wrapping round; the
    // result is the drive's new status.
    virtual CBM::IOErrorMessage swapDisk(int step) = 0;

protected:
    // Never deleted through the context: the drive that implements it owns itself.
    ~DosContext() = default;
};
