// Chooses a font whose characters all take the same width, measured, for text read in columns (the event log).
#pragma once

#include <QFont>

// A font of the given size in which every character is as wide as every other, in its normal and bold
// weights alike: the system's fixed-width font if it is one, else the first of the usual fixed-width
// families that is installed and measures so. A font database's word for "fixed" is not enough: fontconfig
// names fonts fixed-width that are not, and leaves out some that are (Noto Sans Mono declares no spacing).
// Where nothing measures fixed, the system's fixed-width font is returned as it is.
QFont fixedWidthFont(qreal pointSize);

// Whether every character of the font is as wide as every other, judged by the advances of narrow and wide
// letters, digits and marks in its normal and bold weights.
bool measuresFixedWidth(const QFont& font);
