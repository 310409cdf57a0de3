// The machine themes and emulator palettes of the CBM screen.
#include "cbmthemes.h"

namespace CbmThemes {

namespace {
// Power-on notices of the C128, centred on its 40-column screen; the 80-column screen shifts them by 20.
constexpr int c128Col80Shift = 20;

// The shift goes before each notice, but not before the blank lines or READY., which stays at the
// left edge. With 20, half of the 40 extra columns, the first notice starts at column 21 counted
// from 0: 20 of padding and its own space.
QString c128BootText(int shift)
{
    const QString pad(shift, QLatin1Char(' '));
    return QStringLiteral("\n") + pad + QStringLiteral(" COMMODORE BASIC V7.0 122365 BYTES FREE\n") + pad
           + QStringLiteral("   (C)1985 COMMODORE ELECTRONICS, LTD.\n") + pad
           + QStringLiteral("         (C)1977 MICROSOFT CORP.\n") + pad
           + QStringLiteral("           ALL RIGHTS RESERVED\n\nREADY.\n");
}

// The colours that six emulators share.
constexpr CbmPalette ccs64FamilyColors = {{
    0xff0a0a0a, 0xffffffff, 0xffe04040, 0xff60ffff, 0xffe060e0, 0xff40e040, 0xff4040e0, 0xffffff40,
    0xffe0a040, 0xff9c7448, 0xffffa0a0, 0xff545454, 0xff888888, 0xffa0ffa0, 0xffa0a0ff, 0xffc0c0c0,
}};
} // namespace

// The three numbers of a theme are text, frame and background, in that order: here 6, 3 and 1. The
// first line is exactly 22 characters, the full width of this format. The themes hold strings
// built at start-up, so static initialisers elsewhere must not read them.
const CbmMachineTheme Vic20Theme = {
    QStringLiteral("**** CBM BASIC V2 ****\n\n3583 BYTES FREE\n\nREADY.\n"),
    CbmScreen::formatVic20, 6, 3, 1};

// Text and frame share colour 14, so the border matches the letters; with viceColors that is
// 0xff6c5eb5 on 0xff352879.
const CbmMachineTheme C64Theme = {
    QStringLiteral("\n    **** COMMODORE 64 BASIC V2 ****\n\n 64K RAM SYSTEM 38911 BASIC BYTES FREE\n\nREADY.\n"),
    CbmScreen::format40, 14, 14, 6};

const CbmMachineTheme C128Theme = {c128BootText(0), CbmScreen::format40, 13, 13, 11};

// Frame and background are both 0, so no border edge shows around the text.
const CbmMachineTheme C128_80Theme = {c128BootText(c128Col80Shift), CbmScreen::format80, 3, 0, 0};

const CbmMachineTheme Plus4Theme = {
    QStringLiteral("\n COMMODORE BASIC V3.5 60671 BYTES FREE\n 3-PLUS-1 ON KEY F1\n\nREADY.\n"),
    CbmScreen::format40, 0, 4, 15};

// Entries are 0xAARRGGBB and their position is the colour number, so reordering them would
// recolour every theme.
const CbmPalette viceColors = {{
    0xff000000, 0xffffffff, 0xff68372b, 0xff70a4b2, 0xff6f3d86, 0xff588d43, 0xff352879, 0xffb8c76f,
    0xff6f4f25, 0xff433900, 0xff9a6759, 0xff444444, 0xff6c6c6c, 0xff9ad284, 0xff6c5eb5, 0xff959595,
}};

// Each name holds its own copy of the shared table; to change one alone, give it its own values.
const CbmPalette ccs64Colors = ccs64FamilyColors;
const CbmPalette c64sColors = ccs64FamilyColors;
const CbmPalette c64hqColors = ccs64FamilyColors;
const CbmPalette godotColors = ccs64FamilyColors;
const CbmPalette pc64Colors = ccs64FamilyColors;
const CbmPalette defaultColors = ccs64FamilyColors;

const CbmPalette frodoColors = {{
    0xff000000, 0xffffffff, 0xffcc0000, 0xff00ffcc, 0xffff00ff, 0xff00cc00, 0xff0000cc, 0xffffff00,
    0xffff8800, 0xff884400, 0xffff8888, 0xff444444, 0xff888888, 0xff88ff88, 0xff8888ff, 0xffcccccc,
}};

const CbmPalette vic20Colors = {{
    0xff000000, 0xffffffff, 0xfff00000, 0xff00f0f0, 0xff600060, 0xff00a000, 0xff0000f0, 0xffd0d000,
    0xffc0a000, 0xffffa000, 0xfff08080, 0xff00ffff, 0xffff00ff, 0xff00ff00, 0xff00a0ff, 0xffffff00,
}};

const CbmPalette plus4Colors = {{
    0xff000000, 0xfffdfefc, 0xffbe1a24, 0xff30e6c6, 0xffb41ae2, 0xff1fd21e, 0xff211bae, 0xffdff60a,
    0xffb84104, 0xff6a3304, 0xfffe4a57, 0xff424540, 0xff70746f, 0xff59fe59, 0xff5f53fe, 0xffa4a7a2,
}};

} // namespace CbmThemes
