#!/usr/bin/python3
"""Builds the three "Pet Me" screen fonts of VELDRIN from the 8x8 bitmaps in tools/glyphs.txt.

Usage: tools/make_fonts.py [GLYPH_FILE [OUTPUT_DIR]]
       (defaults: tools/glyphs.txt and resources/fonts/ next to this script)

Needs Debian's python3-fonttools, hence the interpreter path above.

Every font pixel becomes part of a square outline on a grid of PIXEL units; the lit pixels of a glyph are
merged into their outer and inner boundary contours so that anti-aliased rendering shows no seams between
neighbouring pixels. Ascent and descent add up to exactly eight pixel rows with no line gap, because a
Commodore screen has no space between text rows: block graphics in consecutive lines must touch.

  "Pet Me 64"     8 x 8 cell, square pixels (40-column screens)
  "Pet Me 2X"     every pixel two units wide (the VIC-20's wide characters)
  "Pet Me 128 2Y" every pixel two units high (the C128's 80-column screen)
"""

import os
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

CELL = 8                 # pixels per glyph row and rows per glyph
BASELINE_ROW = 7         # rows 0..6 stand on the baseline, row 7 hangs below it
PIXEL = 128              # font units per pixel of the plain font
UNITS_PER_EM = CELL * PIXEL
# Fixed so that rebuilding the fonts from unchanged glyphs gives identical files (seconds since 1904-01-01).
FONT_TIMESTAMP = 3786912000  # 2024-01-01 00:00:00 UTC

VARIANTS = [
    # file name, family, PostScript name, horizontal scale, vertical scale
    ("PetMe64.ttf", "Pet Me 64", "PetMe64", 1, 1),
    ("PetMe2X.ttf", "Pet Me 2X", "PetMe2X", 2, 1),
    ("PetMe1282Y.ttf", "Pet Me 128 2Y", "PetMe1282Y", 1, 2),
]

# Latin text family, medium weight, monospaced: what font chooser dialogs look at to offer it as fixed-width.
PANOSE_MONOSPACED = dict(bFamilyType=2, bSerifStyle=0, bWeight=6, bProportion=9, bContrast=0,
                         bStrokeVariation=0, bArmStyle=0, bLetterForm=0, bMidline=0, bXHeight=0)

ROW_RE = re.compile(r"^[#.]{%d}$" % CELL)
GLYPH_RE = re.compile(r"^U\+([0-9A-Fa-f]{4,6})\s+([A-Za-z0-9_.]+)\s*$")
ALIAS_RE = re.compile(r"^U\+([0-9A-Fa-f]{4,6})\s*=\s*U\+([0-9A-Fa-f]{4,6})\s*$")

# Shown for characters the font lacks: a hollow box inside the cell.
NOTDEF_ROWS = [
    "........",
    ".######.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".#....#.",
    ".######.",
    "........",
]


class GlyphFileError(Exception):
    pass


def parse_glyphs(path):
    """Returns (glyphs, cmap): glyphs is a list of (name, rows) in file order, cmap maps code points to names."""
    glyphs = []
    cmap = {}
    names = set()
    aliases = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        line = lines[i].rstrip()
        lineno = i + 1
        i += 1
        if not line or line == "#" or line.startswith("# "):
            continue
        m = ALIAS_RE.match(line)
        if m:
            aliases.append((int(m.group(1), 16), int(m.group(2), 16), lineno))
            continue
        m = GLYPH_RE.match(line)
        if not m:
            raise GlyphFileError("%s:%d: expected a glyph header, got %r" % (path, lineno, line))
        code, name = int(m.group(1), 16), m.group(2)
        if code in cmap:
            raise GlyphFileError("%s:%d: U+%04X defined twice" % (path, lineno, code))
        if name in names or name == ".notdef":
            raise GlyphFileError("%s:%d: glyph name %r used twice" % (path, lineno, name))
        rows = lines[i:i + CELL]
        for n, row in enumerate(rows):
            if not ROW_RE.match(row):
                raise GlyphFileError("%s:%d: row %d of %s must be %d of '#' or '.', got %r"
                                     % (path, lineno + 1 + n, n, name, CELL, row))
        if len(rows) != CELL:
            raise GlyphFileError("%s:%d: %s has only %d rows" % (path, lineno, name, len(rows)))
        i += CELL
        glyphs.append((name, rows))
        names.add(name)
        cmap[code] = name
    for code, target, lineno in aliases:
        if code in cmap:
            raise GlyphFileError("%s:%d: U+%04X defined twice" % (path, lineno, code))
        if target not in cmap:
            raise GlyphFileError("%s:%d: U+%04X has no glyph to point to" % (path, lineno, target))
        cmap[code] = cmap[target]
    return glyphs, cmap


def trace_outline(rows):
    """Returns the boundary contours of the lit pixels as lists of grid vertices (x right, y up, y=0 at the
    bottom of the cell). Outer contours run clockwise and holes counter-clockwise, as TrueType wants."""
    edges = set()
    for r, row in enumerate(rows):
        y0 = CELL - 1 - r
        y1 = y0 + 1
        for c, cell in enumerate(row):
            if cell != "#":
                continue
            square = [((c, y0), (c, y1)), ((c, y1), (c + 1, y1)),
                      ((c + 1, y1), (c + 1, y0)), ((c + 1, y0), (c, y0))]
            for a, b in square:
                # An edge shared by two lit pixels is inside the shape.
                if (b, a) in edges:
                    edges.remove((b, a))
                else:
                    edges.add((a, b))
    outgoing = {}
    for a, b in edges:
        outgoing.setdefault(a, []).append(b)

    contours = []
    while outgoing:
        start = min(outgoing)  # deterministic choice of where each contour begins
        contour = [start]
        prev, cur = start, outgoing[start].pop()
        if not outgoing[start]:
            del outgoing[start]
        while cur != start:
            contour.append(cur)
            choices = outgoing[cur]
            if len(choices) > 1:
                # Two pixels meeting only at a corner: turn right, so each keeps its own contour.
                dx, dy = cur[0] - prev[0], cur[1] - prev[1]
                preference = [(dy, -dx), (dx, dy), (-dy, dx)]
                choices.sort(key=lambda p: preference.index((p[0] - cur[0], p[1] - cur[1])))
            nxt = choices.pop(0)
            if not choices:
                del outgoing[cur]
            prev, cur = cur, nxt
        contours.append(drop_collinear(contour))
    return contours


def drop_collinear(points):
    kept = []
    n = len(points)
    for k in range(n):
        a, b, c = points[k - 1], points[k], points[(k + 1) % n]
        if (b[0] - a[0]) * (c[1] - b[1]) != (b[1] - a[1]) * (c[0] - b[0]):
            kept.append(b)
    return kept


def build_glyph(rows, sx, sy):
    pen = TTGlyphPen(None)
    xmin = None
    for contour in trace_outline(rows):
        pts = [(x * PIXEL * sx, (y - (CELL - BASELINE_ROW)) * PIXEL * sy) for x, y in contour]
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
        cmin = min(p[0] for p in pts)
        xmin = cmin if xmin is None else min(xmin, cmin)
    return pen.glyph(), (xmin or 0)


def build_font(glyphs, cmap, family, psname, sx, sy):
    advance = CELL * PIXEL * sx
    ascent = BASELINE_ROW * PIXEL * sy
    descent = (CELL - BASELINE_ROW) * PIXEL * sy

    order = [".notdef"] + [name for name, _ in glyphs]
    outlines = {}
    metrics = {}
    for name, rows in [(".notdef", NOTDEF_ROWS)] + glyphs:
        outlines[name], lsb = build_glyph(rows, sx, sy)
        metrics[name] = (advance, lsb)

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.updateHead(created=FONT_TIMESTAMP, modified=FONT_TIMESTAMP)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascent, descent=-descent, lineGap=0)
    fb.setupNameTable({
        "copyright": "Glyphs drawn for the VELDRIN project.",
        "familyName": family,
        "styleName": "Regular",
        "uniqueFontIdentifier": "VELDRIN: %s Regular" % family,
        "fullName": family,
        "psName": psname,
        "version": "Version 1.000",
        "description": "8x8 pixel screen font in the style of 1980s home computers.",
    })
    fb.setupOS2(
        achVendID="VLDR",
        usWeightClass=400,
        fsType=0,
        fsSelection=0x40,  # regular
        xAvgCharWidth=advance,
        sTypoAscender=ascent,
        sTypoDescender=-descent,
        sTypoLineGap=0,
        usWinAscent=ascent,
        usWinDescent=descent,
        sxHeight=5 * PIXEL * sy,
        sCapHeight=7 * PIXEL * sy,
        usFirstCharIndex=min(cmap),
        usLastCharIndex=min(max(cmap), 0xFFFF),
        ulCodePageRange1=1,  # Latin 1
        ulCodePageRange2=0,
        panose=dict(PANOSE_MONOSPACED),
    )
    fb.setupPost(isFixedPitch=1, underlinePosition=-PIXEL * sy // 2, underlineThickness=PIXEL * sy)
    return fb


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    glyph_file = argv[1] if len(argv) > 1 else os.path.join(here, "glyphs.txt")
    out_dir = argv[2] if len(argv) > 2 else os.path.join(here, os.pardir, "resources", "fonts")
    try:
        glyphs, cmap = parse_glyphs(glyph_file)
    except (OSError, GlyphFileError) as e:
        print("make_fonts: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for file_name, family, psname, sx, sy in VARIANTS:
        path = os.path.join(out_dir, file_name)
        build_font(glyphs, cmap, family, psname, sx, sy).save(path)
        print("wrote %s (%s, %d glyphs)" % (os.path.normpath(path), family, len(glyphs) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
