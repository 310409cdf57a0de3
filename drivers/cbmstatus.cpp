// The DOS status texts and the conversions between host text and the board's 8-bit wire text.
#include "cbmstatus.h"

#include <QDir>

namespace CBM {

// Turns status codes and file errors into DOS status values, and converts names and text between
// host strings and wire bytes. Incoming bytes are cut at the first zero, then read as UTF-8 if
// they are strictly valid and as Latin-1 otherwise; outgoing text is always Latin-1. Two helpers
// work on names alone, one spotting path parts and one removing a drive prefix. The functions keep
// no state between calls, so they can be called in any order.
const QStringList s_IOErrorMessages = {
    QStringLiteral("00,OK"),
    QStringLiteral("01,FILES SCRATCHED"),
    QStringLiteral("20,READ ERROR"),
    QStringLiteral("21,READ ERROR"),
    QStringLiteral("22,READ ERROR"),
    QStringLiteral("23,READ ERROR"),
    QStringLiteral("24,READ ERROR"),
    QStringLiteral("25,WRITE ERROR"),
    QStringLiteral("26,WRITE PROTECT ON"),
    QStringLiteral("27,READ ERROR"),
    QStringLiteral("28,WRITE ERROR"),
    QStringLiteral("29,DISK ID MISMATCH"),
    QStringLiteral("30,SYNTAX ERROR"),
    QStringLiteral("31,SYNTAX ERROR"),
    QStringLiteral("32,SYNTAX ERROR"),
    QStringLiteral("33,SYNTAX ERROR"),
    QStringLiteral("34,SYNTAX ERROR"),
    QStringLiteral("39,SYNTAX ERROR"),
    QStringLiteral("50,RECORD NOT PRESENT"),
    QStringLiteral("51,OVERFLOW IN RECORD"),
    QStringLiteral("52,FILE TOO LARGE"),
    QStringLiteral("60,WRITE FILE OPEN"),
    QStringLiteral("61,FILE NOT OPEN"),
    QStringLiteral("62,FILE NOT FOUND"),
    QStringLiteral("63,FILE EXISTS"),
    QStringLiteral("64,FILE TYPE MISMATCH"),
    QStringLiteral("65,NO BLOCK"),
    QStringLiteral("66,ILLEGAL TRACK AND SECTOR"),
    QStringLiteral("67,ILLEGAL SYSTEM T OR S"),
    QStringLiteral("70,NO CHANNEL"),
    QStringLiteral("71,DIRECTORY ERROR"),
    QStringLiteral("72,DISK FULL"),
    QStringLiteral("73,VELDRIN DOS V0.2"),
    QStringLiteral("74,DRIVE NOT READY"),
    QStringLiteral("97,ZOR SERIAL ERR."),
    QStringLiteral("98,NOT IMPLEMENTED"),
};

const QString s_unknownMessage = QStringLiteral("99,UNKNOWN ERROR");
// statusText returns its text without this ending.
const QString s_errorEnding = QStringLiteral(",00,00");

// Searches by the number at the start of each text, not by position, since the codes have gaps:
// code 25 is the eighth entry. Every text must therefore begin with its number and a comma. A code
// not in the table gives s_unknownMessage.
QString statusText(int code)
{
    for (const QString& text : s_IOErrorMessages) {
        bool ok = false;
        const int number = text.section(QLatin1Char(','), 0, 0).toInt(&ok);
        if (ok && number == code)
            return text;
    }
    return s_unknownMessage;
}

IOErrorMessage fromFileError(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::PermissionsError:
    case QFileDevice::OpenError:
        return StatusWriteProtectOn;
    // Everything else lands here, including NoError, so call this only after an operation has
    // failed.
    default:
        return StatusFileNotOpen;
    }
}

namespace {
// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray& bytes)
{
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes.at(i));
        int continuation = 0;
        unsigned int codePoint = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        // C0 80 decodes to 0, below 0x80, and is refused.
        unsigned int minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            continuation = 1;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            continuation = 2;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            continuation = 3;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        } else {
            // A continuation byte in lead position (0x80 to 0xBF) or a lead of 0xF8 and above.
            return false;
        }
        // The last continuation byte sits at i + continuation, so that index must lie inside the
        // data before the loop reads it.
        if (i + continuation >= size)
            return false;
        for (int k = 1; k <= continuation; ++k) {
            const auto next = static_cast<unsigned char>(bytes.at(i + k));
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 41 =
            // 233, U+00E9.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += continuation + 1;
    }
    return true;
}
} // namespace

QString fromUtf8OrLatin1(const QByteArray& bytes)
{
    // The choice is made for the text as a whole: one invalid sequence makes every byte Latin-1. A
    // lone E9 is read as U+00E9 this way.
    if (!isValidUtf8(bytes))
        return QString::fromLatin1(bytes);
    // QString::fromUtf8 drops a leading byte-order mark.
    static const QByteArray byteOrderMark("\xEF\xBB\xBF");
    if (bytes.startsWith(byteOrderMark))
        return QChar(0xFEFF) + QString::fromUtf8(bytes.mid(byteOrderMark.size()));
    return QString::fromUtf8(bytes);
}

// Bytes from the first zero on are dropped; a zero at the very start gives an empty string.
QString fromWire(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return fromUtf8OrLatin1(nul < 0 ? bytes : bytes.left(nul));
}

// Not an exact inverse of fromWire: the bytes C3 A9 come in as one character and go out as the
// single byte E9.
QByteArray toWire(const QString& text)
{
    return text.toLatin1();
}

// Dots matter only when they are the whole name, so "a..b" passes. Both slashes are refused on
// every host, whichever one it uses as separator. An empty name gives false.
bool isUnsafeHostName(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return true;
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
           || name.contains(QDir::separator());
}

// Removes one prefix at most, and only for drive 0: "1:NAME" comes back unchanged, and "0:" alone
// becomes empty.
QString stripDrivePrefix(const QString& name)
{
    // "0:NAME" and ":NAME" name the file NAME on drive 0, as a 1541 reads them.
    if (name.startsWith(QLatin1String("0:")))
        return name.mid(2);
    if (name.startsWith(QLatin1Char(':')))
        return name.mid(1);
    return name;
}

} // namespace CBM
