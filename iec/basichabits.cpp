// Reads the BASIC forms of LOAD, SAVE, OPEN and LIST as a Commodore machine's screen editor would take them:
// blanks between the parts are allowed, the closing quote may be left out at the end of the line.
#include "basichabits.h"

#include <QRegularExpression>

namespace BasicHabits {

namespace {
// Turns a typed BASIC line into a console command or a machine error text, and separately turns a
// tokenized program into readable lines. Translation tries anchored patterns in turn and leaves
// the result as NotBasic when none fits. A directory load is only flagged here; keeping its data
// and passing it to the lister is up to the caller. Neither function keeps state between calls
// apart from constant tables and patterns.
const QString notPresent = QStringLiteral("?DEVICE NOT PRESENT ERROR\nREADY.");
const QString missingName = QStringLiteral("?MISSING FILE NAME ERROR\nREADY.");

// A device number left out counts as this drive. One too large for toUInt becomes 0 and so differs
// from any nonzero device.
bool otherDevice(const QString& given, unsigned short device)
{
    return !given.isEmpty() && given.toUInt() != device;
}
} // namespace

Translation translate(const QString& line, unsigned short device)
{
    // Without a closing quote the name runs to the end of the line: LOAD"GAME,8 asks for "GAME,8"
    // and names no device. The second number is accepted but not used.
    static const QRegularExpression loadOrSave(
        QStringLiteral("^(LOAD|SAVE)\\s*\"([^\"]*)\"?\\s*(?:,\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?)?$"));
    static const QRegularExpression open(
        QStringLiteral("^OPEN\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*15\\s*(?:,\\s*\"([^\"]*)\"?\\s*)?(?::\\s*CLOSE\\s*\\d+\\s*)?$"));
    static const QRegularExpression list(QStringLiteral("^LIST\\s*$"));

    Translation result;
    const QString text = line.trimmed();
    if (list.match(text).hasMatch()) {
        result.kind = Translation::List;
        return result;
    }
    const QRegularExpressionMatch transfer = loadOrSave.match(text);
    if (transfer.hasMatch()) {
        const bool load = transfer.captured(1) == QLatin1String("LOAD");
        const QString name = transfer.captured(2);
        // The device is checked before the name, so LOAD"",9 on drive 8 reports the absent device,
        // not the missing name.
        if (otherDevice(transfer.captured(3), device)) {
            result.kind = Translation::Error;
            result.error = notPresent;
        } else if (name.isEmpty()) {
            result.kind = Translation::Error;
            result.error = missingName;
        } else {
            result.kind = Translation::Command;
            result.command = (load ? QStringLiteral("%") : QStringLiteral("_")) + name;
            result.keepsListing = load && name.startsWith(QLatin1Char('$'));
        }
        return result;
    }
    const QRegularExpressionMatch channel = open.match(text);
    if (channel.hasMatch()) {
        if (otherDevice(channel.captured(2), device)) {
            result.kind = Translation::Error;
            result.error = notPresent;
        } else {
            result.kind = Translation::Command;
            // The capture is empty when no command was given, which leaves the bare "@".
            result.command = QStringLiteral("@") + channel.captured(3);
        }
        return result;
    }
    return result;
}

// Example: 01 08 0A 08 0A 00 99 22 48 22 00 00 00 gives 10 PRINT"H", since $99 is entry 25 of the
// table.
QString listProgram(const QByteArray& prg)
{
    // The keywords of BASIC V2, tokens $80 to $CB; $FF is pi.
    static const char* const keywords[] = {
        "END",  "FOR",  "NEXT", "DATA",  "INPUT#", "INPUT",  "DIM",   "READ", "LET",  "GOTO", "RUN",  "IF",
        "RESTORE", "GOSUB", "RETURN", "REM", "STOP", "ON",   "WAIT",  "LOAD", "SAVE", "VERIFY", "DEF", "POKE",
        "PRINT#", "PRINT", "CONT", "LIST", "CLR",  "CMD",    "SYS",   "OPEN", "CLOSE", "GET", "NEW",  "TAB(",
        "TO",   "FN",   "SPC(", "THEN",  "NOT",    "STEP",   "+",     "-",    "*",    "/",    "^",    "AND",
        "OR",   ">",    "=",    "<",     "SGN",    "INT",    "ABS",   "USR",  "FRE",  "POS",  "SQR",  "RND",
        "LOG",  "EXP",  "COS",  "SIN",   "TAN",    "ATN",    "PEEK",  "LEN",  "STR$", "VAL",  "ASC",  "CHR$",
        "LEFT$", "RIGHT$", "MID$", "GO"};
    constexpr int firstToken = 0x80;
    constexpr int keywordCount = static_cast<int>(sizeof(keywords) / sizeof(keywords[0]));

    QString listing;
    // After the load address: link (2 bytes), line number (2), text, a zero; a link of zero ends the program.
    int at = 2;
    while (at + 4 <= prg.size()) {
        // The unsigned cast matters: as signed chars, tokens from $80 up would be negative and
        // miss the range test below.
        const auto byte = [&prg](int i) { return static_cast<unsigned char>(prg.at(i)); };
        // A file ending right after the zero link already fails the loop condition; this stops the
        // walk when more bytes follow the program.
        if (byte(at) == 0 && byte(at + 1) == 0)
            break;
        // The search starts after the line number, whose high byte is zero for lines below 256 and
        // would pass for the end.
        const int end = prg.indexOf('\0', at + 4);
        if (end < 0)
            break;
        // The low byte comes first: E8 03 is 232 + 256 * 3 = 1000.
        QString line = QString::number(byte(at + 2) + 256 * byte(at + 3)) + QLatin1Char(' ');
        bool quoted = false;
        for (int i = at + 4; i < end; ++i) {
            const unsigned char code = byte(i);
            if (code == '"')
                quoted = !quoted;
            // Codes past the table, from $CC up, stay single characters even outside quotes.
            if (!quoted && code >= firstToken && code < firstToken + keywordCount)
                line += QLatin1String(keywords[code - firstToken]);
            else
                line += QChar(code);
        }
        listing += line + QLatin1Char('\n');
        // Each pass advances at least five bytes, so the loop ends whatever the links hold.
        at = end + 1;
    }
    return listing;
}

} // namespace BasicHabits
