// Reads the BASIC forms of LOAD, SAVE, OPEN and LIST as a Commodore machine's screen editor would take them:
// blanks between the parts are allowed, the closing quote may be left out at the end of the line.
#include "basichabits.h"

#include <QRegularExpression>

namespace BasicHabits {

namespace {
// Matches a console line against three patterns, LIST first, then LOAD and SAVE, then OPEN on
// channel 15, and fills a Translation from the first that fits. The patterns are anchored at both
// ends, so a line with anything left over stays NotBasic. Nothing is run here; the caller acts on
// the result.
const QString notPresent = QStringLiteral("?DEVICE NOT PRESENT ERROR\nREADY.");
const QString missingName = QStringLiteral("?MISSING FILE NAME ERROR\nREADY.");

bool otherDevice(const QString& given, unsigned short device)
{
    return !given.isEmpty() && given.toUInt() != device;
}
} // namespace

Translation translate(const QString& line, unsigned short device)
{
    // Without a closing quote the name runs to the end of the line: LOAD"GAME,8 asks for a file
    // GAME,8 and gives no device. The second number is matched but not used.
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
        // The device is checked before the name: with drive 8, LOAD"",9 answers notPresent, not
        // missingName.
        if (otherDevice(transfer.captured(3), device)) {
            result.kind = Translation::Error;
            result.error = notPresent;
        } else if (name.isEmpty()) {
            result.kind = Translation::Error;
            result.error = missingName;
        } else {
            result.kind = Translation::Command;
            result.command = (load ? QStringLiteral("%") : QStringLiteral("_")) + name;
            // LOAD"$",8 becomes %$ and sets the flag; SAVE"$",8 becomes _$ and does not.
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
            // OPEN1,8,15 leaves the third capture empty, so the command is @ alone.
            result.command = QStringLiteral("@") + channel.captured(3);
        }
        return result;
    }
    return result;
}

} // namespace BasicHabits
