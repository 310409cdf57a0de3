// The tables of the Commodore's character codes: PETSCII to screen codes, and screen codes to the glyphs the
// project draws for them.
#include "petscii.h"

#include <array>

namespace Petscii {

namespace {
// Screen codes $40-$7F of the upper-case and graphics set: the line, block and card graphics.
constexpr std::array<char32_t, 64> graphics = {
    0x2500,  0x2660,  0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71, // $40 ─ ♠ and thin lines
    0x1FB73, 0x256E,  0x2570,  0x256F,  0x1FB7C, 0x2572,  0x2571,  0x1FB7D, // $48 arcs, corners, diagonals
    0x1FB7E, 0x25CF,  0x1FB7B, 0x2665,  0x1FB70, 0x256D,  0x2573,  0x25CB, // $50 ● ♥ ╭ ╳ ○
    0x2663,  0x1FB74, 0x2666,  0x253C,  0x1FB8C, 0x2502,  0x03C0,  0x25E5, // $58 ♣ ♦ ┼ │ π ◥
    0x00A0,  0x258C,  0x2584,  0x2594,  0x2581,  0x258F,  0x2592,  0x2595, // $60 shifted space, bars, shade
    0x1FB8F, 0x25E4,  0x1FB87, 0x251C,  0x2597,  0x2514,  0x2510,  0x2582, // $68 ◤ ├ ▗ └ ┐
    0x250C,  0x2534,  0x252C,  0x2524,  0x258E,  0x258D,  0x1FB88, 0x1FB82, // $70 ┌ ┴ ┬ ┤
    0x1FB83, 0x2583,  0x1FB7F, 0x2596,  0x259D,  0x2518,  0x2598,  0x259A, // $78 ▖ ▝ ┘ ▘ ▚
};

// Screen codes $00-$3F of both sets, apart from the letters: @ [ £ ] ↑ ← and the ASCII row from the blank.
char32_t textCharacter(quint8 screenCode)
{
    switch (screenCode) {
    case 0x1C:
        return 0x00A3; // £
    case 0x1E:
        return 0x2191; // ↑
    case 0x1F:
        return 0x2190; // ←
    default:
        return screenCode < 0x20 ? char32_t(0x40 + screenCode) : char32_t(screenCode);
    }
}
} // namespace

quint8 screenCode(quint8 code)
{
    if (code == pi)
        return 0x5E;
    switch (code >> 5) {
    case 0: // $00-$1F, control codes: in quotes shown as the letters' row, reversed
        return code;
    case 1: // $20-$3F
        return code;
    case 2: // $40-$5F: @, the letters, [ £ ] ↑ ←
        return static_cast<quint8>(code - 0x40);
    case 3: // $60-$7F: the graphics of $C0-$DF again
        return static_cast<quint8>(code - 0x20);
    case 4: // $80-$9F, control codes: in quotes shown as the graphics' row, reversed
        return static_cast<quint8>(code - 0x40);
    case 5: // $A0-$BF
        return static_cast<quint8>(code - 0x40);
    default: // $C0-$FE
        return static_cast<quint8>(code - 0x80);
    }
}

char32_t glyphCharacter(CharacterSet set, quint8 screenCode)
{
    screenCode &= 0x7F;
    if (set == CharacterSet::LowerUpper) {
        if (screenCode >= 0x01 && screenCode <= 0x1A)
            return char32_t('a' + screenCode - 1);
        if (screenCode >= 0x41 && screenCode <= 0x5A)
            return char32_t('A' + screenCode - 0x41);
        switch (screenCode) {
        case 0x5E:
            return 0x1FB95; // a coarse checker board in place of π
        case 0x5F:
            return 0x1FB98;
        case 0x69:
            return 0x1FB99;
        case 0x7A:
            return 0x2713; // ✓
        default:
            break;
        }
    }
    return screenCode < 0x40 ? textCharacter(screenCode) : graphics[screenCode - 0x40];
}

} // namespace Petscii
