// The 8 x 8 character bitmaps of the CBM screen, read from the glyph source that the screen fonts are made of.
#pragma once

#include <QHash>
#include <QString>

#include <array>

class CbmGlyphs
{
public:
    // One glyph: eight rows, top row first; bit 7 of a row is its leftmost pixel.
    using Bitmap = std::array<quint8, 8>;

    // The embedded glyph source, read once.
    static const CbmGlyphs& embedded();

    // Reads a glyph source ("U+XXXX name" and eight rows of '#' and '.', or "U+XXXX = U+YYYY"; '#' comments).
    // A malformed glyph is skipped and counted in errors().
    static CbmGlyphs parse(const QByteArray& source);

    // The glyph of a character; a hollow box for one the set lacks.
    const Bitmap& glyph(char32_t code) const;
    bool contains(char32_t code) const { return m_glyphs.contains(code); }
    int size() const { return m_glyphs.size(); }
    int errors() const { return m_errors; }

private:
    QHash<char32_t, Bitmap> m_glyphs;
    int m_errors = 0;
};
