// The DOS command channel: self-registering command objects and the matching of command strings.
#pragma once

#include "doscontext.h"
#include "drivers/cbmstatus.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

namespace CBMDos {

class Command
{
public:
    // The keywords, alternatives separated by "|", tried in this order.
    virtual QString full() const = 0;
    // ':' for commands whose keyword ends at a colon, QChar() for commands matched by prefix.
    virtual QChar delimeter() const = 0;
    virtual CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) = 0;
    virtual void attachMe() {}

    // Runs a command string from channel 15; the result is the drive's new status.
    static CBM::IOErrorMessage execute(const QByteArray& command, DosContext& drive);
    // The first registered command that accepts the string, or null; params gets the bytes after the keyword.
    static Command* find(const QByteArray& command, QByteArray& params);
    // True when the name holds one of = " * ? , (characters a CBM file name cannot carry).
    static bool isIllegalCBMName(const QString& name);

protected:
    Command();
    // Commands are static objects that live until exit; never deleted through the base.
    ~Command() = default;

private:
    static QList<Command*>& s_attached();
};

// The commands, declared in the order they register (which is the order find tries them).

class InitDrive final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class ValidateDisk final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class NewDisk final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class Scratch final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class RenameFile final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class CopyFiles final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class SetPosition final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BlockRead final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BlockWrite final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class MemoryRead final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class MemoryWrite final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BufferPointer final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BlockAllocate final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BlockFree final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class BlockExecute final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class MemoryExecute final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class VC20ModeOnOff final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class DeviceAddress final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class ChangeDirectory final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class MakeDirectory final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

class RemoveDirectory final : public Command
{
public:
    QString full() const override;
    QChar delimeter() const override;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) override;
};

// The one instance of each command, defined in registration order.
extern InitDrive initDriveCmd;
extern ValidateDisk validateDiskCmd;
extern NewDisk newDiskCmd;
extern Scratch scratchFileCmd;
extern RenameFile renameFileCmd;
extern CopyFiles copyFilesCmd;
extern SetPosition setPositionCmd;
extern BlockRead blockReadCmd;
extern BlockWrite blockWriteCmd;
extern MemoryRead memoryReadCmd;
extern MemoryWrite memoryWriteCmd;
extern BufferPointer bufferPointerCmd;
extern BlockAllocate blockAllocateCmd;
extern BlockFree blockFreeCmd;
extern BlockExecute blockExecuteCmd;
extern MemoryExecute memoryExecuteCmd;
extern VC20ModeOnOff vc20ModeOnOffCmd;
extern DeviceAddress deviceAddressCmd;
extern ChangeDirectory chDirCmd;
extern MakeDirectory makeDirCmd;
extern RemoveDirectory rmDirCmd;

} // namespace CBMDos
