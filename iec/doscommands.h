// The DOS command channel: the table of commands and the matching of command strings.
#pragma once

#include "doscontext.h"
#include "drivers/cbmstatus.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

namespace CBMDos {

// Carries a command out with the parameter bytes cut after its keyword; the result is the drive's new status.
using Handler = CBM::IOErrorMessage (*)(const QByteArray& params, DosContext& drive);

// One row of the command table. Each row is a static object that appends itself to the registry when it
// is made, so the order of the definitions is the order find tries them.
class Command
{
public:
    // The keywords and the delimiter as full() and delimeter() answer them ('\0' for none).
    Command(const char* keywords, char delimiter, Handler handler);

    // The keywords, alternatives separated by "|", tried in this order.
    QString full() const;
    // ':' for commands whose keyword ends at a colon, QChar() for commands matched by prefix.
    QChar delimeter() const;
    CBM::IOErrorMessage process(const QByteArray& params, DosContext& drive) const;

    // Runs a command string from channel 15; the result is the drive's new status.
    static CBM::IOErrorMessage execute(const QByteArray& command, DosContext& drive);
    // The first registered command that accepts the string, or null; params gets the bytes after the keyword.
    static Command* find(const QByteArray& command, QByteArray& params);
    // True when the name holds one of = " * ? , (characters a CBM file name cannot carry).
    static bool isIllegalCBMName(const QString& name);

    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

private:
    static QList<Command*>& s_attached();

    const char* m_keywords;
    char m_delimiter;
    Handler m_handler;
};

// The table, in matching order.
extern Command initDriveCmd;
extern Command validateDiskCmd;
extern Command newDiskCmd;
extern Command scratchFileCmd;
extern Command renameFileCmd;
extern Command copyFilesCmd;
extern Command setPositionCmd;
extern Command blockReadCmd;
extern Command blockWriteCmd;
extern Command memoryReadCmd;
extern Command memoryWriteCmd;
extern Command bufferPointerCmd;
extern Command blockAllocateCmd;
extern Command blockFreeCmd;
extern Command blockExecuteCmd;
extern Command memoryExecuteCmd;
extern Command vc20ModeOnOffCmd;
extern Command deviceAddressCmd;
extern Command chDirCmd;
extern Command makeDirCmd;
extern Command rmDirCmd;

} // namespace CBMDos
