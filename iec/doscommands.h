// The DOS command channel: the table of commands and the matching of command strings.
#pragma once

#include "doscontext.h"
#include "drivers/cbmstatus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

namespace CBMDos {

// Carries a command out with the parameter bytes cut after its keyword; the result is the drive's new status.
using Handler = CBM::IOErrorMessage (*)(const QByteArray& params, DosContext& drive);

// How a command's keyword is told from its parameters.
enum class Syntax {
    // The text starts with the keyword; the first alternative is compared in its letter case, later ones
    // ignoring it. Everything after the keyword is the parameters.
    Prefix,
    // The exact keyword, in its letter case, before the first colon (or the whole text).
    Colon,
    // The keyword in its letter case, then numbers (see readNumbers): the parameters start at the first
    // character that is no separator, whichever separator, or none, came after the keyword.
    Numbers,
};

// The numbers of a block or buffer command in every form BASIC sends them ("U1:5 0 18 0", "U1 5 0 18 0",
// PRINT#15,"U1";5;0;T;S, "B-P 5,2"): decimal numbers, each after any run of spaces, commas, semicolons,
// colons or cursor-right characters. False for anything else, or a number of more than three digits.
bool readNumbers(const QByteArray& params, QVector<int>& numbers);

// One row of the command table. Each row is a static object that appends itself to the registry when it
// is made, so the order of the definitions is the order find tries them.
class Command
{
public:
    Command(const char* keywords, Syntax syntax, Handler handler);

    // The keywords, alternatives separated by "|", tried in this order.
    QString full() const;
    Syntax syntax() const { return m_syntax; }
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
    Syntax m_syntax;
    Handler m_handler;
};

// The table, in matching order.
extern Command initDriveCmd;
extern Command resetDriveCmd;
extern Command validateDiskCmd;
extern Command newDiskCmd;
extern Command scratchFileCmd;
extern Command renameFileCmd;
extern Command copyFilesCmd;
extern Command setPositionCmd;
extern Command blockReadCmd;
extern Command lengthBlockReadCmd;
extern Command blockWriteCmd;
extern Command lengthBlockWriteCmd;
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
extern Command nextDiskCmd;
extern Command previousDiskCmd;

} // namespace CBMDos
