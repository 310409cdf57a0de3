// The Commodore's character codes on its screen: which PETSCII codes print, their screen codes, and the glyph
// each screen code shows in the machine's two character sets.
#pragma once

#include <QtGlobal>

namespace Petscii {

// The two sets of the character generator: capitals with the graphics (the set a machine starts in), and
// small letters with capitals in place of most graphics.
enum class CharacterSet { UpperGraphics, LowerUpper };

// The control codes the screen editor acts on when they are printed outside quotes.
constexpr quint8 lowerUpperSet = 0x0E;
constexpr quint8 upperGraphicsSet = 0x8E;
constexpr quint8 lockSet = 0x08;
constexpr quint8 unlockSet = 0x09;
constexpr quint8 reverseOn = 0x12;
constexpr quint8 reverseOff = 0x92;
constexpr quint8 clearScreen = 0x93;
constexpr quint8 home = 0x13;
constexpr quint8 quote = 0x22;
constexpr quint8 upArrow = 0x5E;
constexpr quint8 leftArrow = 0x5F;
constexpr quint8 pound = 0x5C;
constexpr quint8 pi = 0xFF;

// Codes $00-$1F and $80-$9F move the cursor, change colours or sets; the others print.
inline bool isControl(quint8 code)
{
    return (code & 0x7F) < 0x20;
}

// The screen code (0-127, without the reverse bit) a printable code shows as; in quote mode the machine
// shows a control code as the reversed screen code this gives for it too.
quint8 screenCode(quint8 code);

// The character of the glyph source (tools/glyphs.txt) that draws the screen code in the set.
char32_t glyphCharacter(CharacterSet set, quint8 screenCode);

} // namespace Petscii
