// The Commodore's own commands typed on the console: LOAD, SAVE, OPEN 15 and LIST, turned into the console's
// short commands.
#pragma once

#include <QString>

namespace BasicHabits {

struct Translation
{
    enum Kind {
        NotBasic, // not one of them: the line goes to the short commands as it is
        Command,  // command holds the short command to run
        List,     // LIST: show what the last LOAD"$" brought
        Error,    // error holds what the machine prints
    };
    Kind kind = NotBasic;
    QString command;
    QString error;
    // A LOAD of the directory: its lines are kept for LIST instead of being shown.
    bool keepsListing = false;
};

// line is an issued console line (capitals); device the drive's number. LOAD"NAME",8[,1] becomes %NAME,
// SAVE"NAME",8 _NAME, OPEN15,8,15,"CMD" @CMD (without a command @, the status read). A LOAD or SAVE without
// a device number goes to the drive; one for another device answers ?DEVICE NOT PRESENT ERROR.
Translation translate(const QString& line, unsigned short device);

// What LIST shows of a BASIC V2 program as a PRG file holds it (load address first): one line per program
// line, its number, a blank and its text with the keywords spelled out (not inside quotes), each character a
// PETSCII code as the character of its number. The lines are followed by their ends in memory, not by the
// links (which LOAD makes anew); a program cut short ends with its last whole line.
QString listProgram(const QByteArray& prg);

} // namespace BasicHabits
