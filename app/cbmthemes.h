// The looks of the CBM screen: one theme per Commodore machine and the colour tables of the emulator palettes.
#pragma once

#include "cbmscreen.h"

#include <QRgb>
#include <QString>

#include <array>

// The look of one machine's screen. The colour indices are Commodore colour numbers into a palette.
struct CbmMachineTheme
{
    QString bootText;
    // Columns, rows and the shape of the machine's pixels.
    CbmScreen::Format screenFormat;
    quint8 fgColorIndex;
    quint8 frameColorIndex;
    quint8 bgColorIndex;
};

// The 16 Commodore colours of one emulator palette, indexed by colour number, fully opaque.
constexpr int cbmPaletteSize = 16;
using CbmPalette = std::array<QRgb, cbmPaletteSize>;

namespace CbmThemes {

extern const CbmMachineTheme Vic20Theme;
extern const CbmMachineTheme C64Theme;
extern const CbmMachineTheme C128Theme;
extern const CbmMachineTheme C128_80Theme;
extern const CbmMachineTheme Plus4Theme;

extern const CbmPalette viceColors;
extern const CbmPalette ccs64Colors;
extern const CbmPalette c64sColors;
extern const CbmPalette c64hqColors;
extern const CbmPalette godotColors;
extern const CbmPalette pc64Colors;
extern const CbmPalette defaultColors;
extern const CbmPalette frodoColors;
extern const CbmPalette vic20Colors;
extern const CbmPalette plus4Colors;

// The colours shown when no palette table is chosen ("internal", or a name without a table).
constexpr QRgb DEFAULT_CCS64_BG_COLOR = qRgb(64, 64, 224);
constexpr QRgb DEFAULT_CCS64_FG_COLOR = qRgb(160, 160, 255);
constexpr QRgb DEFAULT_CCS64_FR_COLOR = qRgb(160, 160, 255);

} // namespace CbmThemes
