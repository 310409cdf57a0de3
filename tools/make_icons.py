#!/usr/bin/python3
"""Draws VELDRIN's icons (resources/icons/*.ico) with nothing but the standard library.

Usage: tools/make_icons.py [OUTPUT_DIR [THEME_DIR]]
  (defaults: resources/icons/ and packaging/icons/hicolor/ next to this script's folder)
The drive icon is also the desktop's application icon: PNGs at the hicolor theme's sizes and an SVG of the
same shapes.

Each icon is a list of filled shapes in a 64 x 64 design space (y grows downwards). A small scanline
rasteriser with exact horizontal and 8-fold vertical coverage gives the anti-aliased edges; the shapes are
composited in order. Output is deterministic: the same script always writes the same bytes.

The window's icons are .ico files of uncompressed 32-bit bitmaps at the sizes the window shows each one and at
twice those (for screens of double density), so that Qt keeps no larger image than it shows and scales none. Qt
reads such a file with its ICO reader alone, where a PNG, even one inside an .ico, has it load and ask every
image-format plugin. Each size is the 64-pixel drawing averaged down over the area of every pixel, as Qt's
smooth scaling did with the 64-pixel icons before: the icons look as they did, to within 3 of 255 per channel.
"""

import math
import os
import struct
import sys
import zlib

DESIGN = 64.0        # the coordinate space the icons are drawn in
DRAWN_SIZE = 64      # the window's icons are drawn at this size and averaged down to the sizes shown
DRIVE_ICON_SIZES = (48, 32, 16)  # largest first: a plain QPixmap of an .ico takes the first image
SUB_ROWS = 8         # vertical samples per pixel row


# ---------------------------------------------------------------------------------------------------------
# Rasteriser

class Canvas:
    def __init__(self, size):
        self.size = size
        self.scale = size / DESIGN
        self.rgba = [(0.0, 0.0, 0.0, 0.0)] * (size * size)

    def fill(self, contours, paint, rule="union"):
        """Fills contours (lists of design-space points). rule "union" fills the area covered by any contour;
        "evenodd" makes contours inside others holes."""
        size, k = self.size, self.scale
        edges = []
        for contour in contours:
            pts = [(x * k, y * k) for x, y in contour]
            if rule == "union" and signed_area(pts) < 0:
                pts.reverse()
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i - 1], pts[i]
                if y0 != y1:
                    edges.append((x0, y0, x1, y1))
        if not edges:
            return
        coverage = {}
        ylo = max(0, int(math.floor(min(min(e[1], e[3]) for e in edges) * SUB_ROWS)))
        yhi = min(size * SUB_ROWS, int(math.ceil(max(max(e[1], e[3]) for e in edges) * SUB_ROWS)))
        for sub in range(ylo, yhi):
            yc = (sub + 0.5) / SUB_ROWS
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    crossings.append((x0 + (yc - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
            crossings.sort()
            row = int(yc)
            winding = 0
            start = None
            for x, d in crossings:
                inside_before = winding != 0
                winding = winding + d if rule == "union" else (0 if winding else 1)
                inside_after = winding != 0
                if not inside_before and inside_after:
                    start = x
                elif inside_before and not inside_after:
                    self._span(coverage, row, start, x)
        for index, c in coverage.items():
            y, x = divmod(index, size)
            colour = paint((x + 0.5) / k, (y + 0.5) / k) if callable(paint) else paint
            self._blend(index, colour, min(c, 1.0))

    def _span(self, coverage, row, a, b):
        a, b = max(a, 0.0), min(b, float(self.size))
        if b <= a:
            return
        for px in range(int(a), int(math.ceil(b))):
            overlap = min(b, px + 1) - max(a, px)
            if overlap > 0:
                index = row * self.size + px
                coverage[index] = coverage.get(index, 0.0) + overlap / SUB_ROWS

    def _blend(self, index, colour, cover):
        r, g, b = colour[0], colour[1], colour[2]
        sa = (colour[3] if len(colour) > 3 else 1.0) * cover
        dr, dg, db, da = self.rgba[index]
        oa = sa + da * (1.0 - sa)
        if oa <= 0:
            return
        mix = lambda s, d: (s * sa + d * da * (1.0 - sa)) / oa
        self.rgba[index] = (mix(r, dr), mix(g, dg), mix(b, db), oa)

    def pixels(self):
        """Rows of (r, g, b, a) bytes, top row first."""
        to8 = lambda v: max(0, min(255, int(round(v * 255))))
        out = []
        for y in range(self.size):
            out.append([tuple(to8(v) for v in self.rgba[y * self.size + x]) for x in range(self.size)])
        return out


class SvgCanvas:
    """Records the same fills as SVG paths in the design space, for the scalable application icon."""

    def __init__(self):
        self.defs = []
        self.paths = []

    def fill(self, contours, paint, rule="union"):
        data = []
        for contour in contours:
            pts = list(contour)
            if rule == "union" and signed_area(pts) < 0:
                pts.reverse()
            if len(pts) >= 3:
                data.append("M" + " L".join("%.3f %.3f" % p for p in pts) + " Z")
        if not data:
            return
        if callable(paint):
            (x0, y0), (x1, y1), a, b = paint.stops
            ident = "g%d" % len(self.defs)
            self.defs.append('<linearGradient id="%s" gradientUnits="userSpaceOnUse" x1="%g" y1="%g" x2="%g" y2="%g">'
                             '<stop offset="0" stop-color="%s"%s/><stop offset="1" stop-color="%s"%s/></linearGradient>'
                             % (ident, x0, y0, x1, y1, svg_colour(a), svg_opacity(a, "stop-opacity"),
                                svg_colour(b), svg_opacity(b, "stop-opacity")))
            fill = 'fill="url(#%s)"' % ident
        else:
            fill = 'fill="%s"%s' % (svg_colour(paint), svg_opacity(paint, "fill-opacity"))
        rule_attr = "evenodd" if rule == "evenodd" else "nonzero"
        self.paths.append('<path %s fill-rule="%s" d="%s"/>' % (fill, rule_attr, " ".join(data)))

    def text(self):
        size = int(DESIGN)
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
                '<defs>%s</defs>\n%s\n</svg>\n' % (size, size, size, size, "".join(self.defs), "\n".join(self.paths)))


def svg_colour(colour):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v * 255)))) for v in colour[:3])


def svg_opacity(colour, attribute):
    alpha = colour[3] if len(colour) > 3 else 1.0
    return "" if alpha >= 1.0 else ' %s="%.3f"' % (attribute, alpha)


def signed_area(pts):
    return sum(pts[i - 1][0] * pts[i][1] - pts[i][0] * pts[i - 1][1] for i in range(len(pts))) / 2.0


# ---------------------------------------------------------------------------------------------------------
# Shapes (design space)

def circle(cx, cy, r, n=72):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def rounded_rect(x0, y0, x1, y1, r, n=8):
    pts = []
    corners = [(x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)]
    for cx, cy, a0 in corners:
        for i in range(n + 1):
            a = math.radians(a0 + 90.0 * i / n)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def line(p, q, width):
    """A straight stroke from p to q with flat ends."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy) or 1.0
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny), (q[0] - nx, q[1] - ny), (p[0] - nx, p[1] - ny)]


def polyline(points, width, closed=False):
    """A stroke along points with round joins and caps, as a list of contours to fill with rule "union"."""
    pieces = []
    segs = list(zip(points, points[1:] + points[:1])) if closed else list(zip(points, points[1:]))
    for p, q in segs:
        pieces.append(line(p, q, width))
    for p in points:
        pieces.append(circle(p[0], p[1], width / 2, 20))
    return pieces


def arc_band(cx, cy, r_out, r_in, a0, a1, n=48):
    """A ring segment between the angles a0 and a1 (degrees, clockwise on screen)."""
    outer = [(cx + r_out * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
              cy + r_out * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]
    inner = [(cx + r_in * math.cos(math.radians(a1 - (a1 - a0) * i / n)),
              cy + r_in * math.sin(math.radians(a1 - (a1 - a0) * i / n))) for i in range(n + 1)]
    return outer + inner


def arc_arrow_head(cx, cy, r, a_end, half_width, length):
    """A triangle at the end of an arc that runs clockwise up to a_end, pointing onwards."""
    a = math.radians(a_end)
    tip_angle = a + length / r
    base_out = (cx + (r + half_width) * math.cos(a), cy + (r + half_width) * math.sin(a))
    base_in = (cx + (r - half_width) * math.cos(a), cy + (r - half_width) * math.sin(a))
    tip = (cx + r * math.cos(tip_angle), cy + r * math.sin(tip_angle))
    return [base_out, tip, base_in]


def transform(points, angle=0.0, dx=0.0, dy=0.0, about=(0.0, 0.0)):
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)
    ox, oy = about
    return [(ox + (x - ox) * ca - (y - oy) * sa + dx, oy + (x - ox) * sa + (y - oy) * ca + dy) for x, y in points]


# ---------------------------------------------------------------------------------------------------------
# Paints

def hex_colour(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255.0, int(text[2:4], 16) / 255.0, int(text[4:6], 16) / 255.0, alpha)


def gradient(p0, p1, c0, c1):
    """A linear gradient from colour c0 at p0 to c1 at p1."""
    a, b = hex_colour(c0), hex_colour(c1)
    gx, gy = p1[0] - p0[0], p1[1] - p0[1]
    norm = gx * gx + gy * gy or 1.0

    def paint(x, y):
        t = max(0.0, min(1.0, ((x - p0[0]) * gx + (y - p0[1]) * gy) / norm))
        return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))
    paint.stops = (p0, p1, a, b)  # for the SVG writer
    return paint


def vertical(c0, c1, y0=0.0, y1=DESIGN):
    return gradient((0, y0), (0, y1), c0, c1)


WHITE = hex_colour("ffffff")


def outlined(canvas, pieces, paint, edge, width=2.5):
    """Fills a shape made of several pieces with a dark rim around the whole: every piece's rim is laid
    first and the fills on top, so the rims show only where the shape meets the background."""
    for piece in pieces:
        canvas.fill(polyline(piece, width, closed=True), hex_colour(edge))
    for piece in pieces:
        canvas.fill([piece], paint)


# ---------------------------------------------------------------------------------------------------------
# Icons

def draw_badge(c, colour_top, colour_bottom, edge, cx=47, cy=47, r=14):
    outlined(c, [circle(cx, cy, r)], vertical(colour_top, colour_bottom, cy - r, cy + r), edge, 2.0)


def draw_floppy_525(c):
    """A 5.25 inch floppy disk in its black sleeve, in the upper left of the icon."""
    sleeve = [(4, 4), (50, 4), (50, 11), (47, 11), (47, 16), (50, 16), (50, 50), (4, 50)]
    outlined(c, [sleeve], vertical("3b3f46", "1d1f23", 4, 50), "0c0d0f", 2.0)
    c.fill([rect(9, 7, 38, 14)], vertical("f4f1e6", "d9d3bf", 7, 14))           # label
    c.fill([rect(11, 9.5, 33, 10.5), rect(11, 11.5, 28, 12.5)], hex_colour("7a8aa6"))
    c.fill([circle(27, 29, 7.5), circle(27, 29, 4)], hex_colour("b9bcc2"), "evenodd")  # hub ring
    c.fill([rounded_rect(24.5, 38, 29.5, 49, 2)], hex_colour("8e7c5c"))        # read window, disk showing
    c.fill([circle(36.5, 27, 1.6)], hex_colour("8e7c5c"))                        # index hole


def draw_floppy_mount(c):
    draw_floppy_525(c)
    draw_badge(c, "5fd35a", "2f9a2b", "1d5e1a")
    c.fill(polyline([(47, 38), (47, 53)], 4.5) + [[(39.5, 47), (54.5, 47), (47, 55.5)]], WHITE)


def draw_floppy_unmount(c):
    draw_floppy_525(c)
    draw_badge(c, "f0705f", "c23322", "701a10")
    c.fill([[(47, 38.5), (55, 47), (39, 47)], rect(39, 50, 55, 54)], WHITE)   # eject sign


def draw_arrow_refresh(c):
    cx, cy, r, w = 32, 32, 20, 7
    pieces = [arc_band(cx, cy, r + w / 2, r - w / 2, 200, 322),
              arc_arrow_head(cx, cy, r, 322, 10, 12),
              arc_band(cx, cy, r + w / 2, r - w / 2, 20, 142),
              arc_arrow_head(cx, cy, r, 142, 10, 12)]
    outlined(c, pieces, gradient((10, 10), (54, 54), "6ad85e", "249126"), "17521a")


def draw_restart(c):
    """The stand-by sign: a ring open at the top with a bar through the gap."""
    paint = gradient((10, 6), (54, 58), "2cc3c8", "00767a")
    outlined(c, [arc_band(32, 34, 25, 18, 270 + 38, 270 + 360 - 38), rounded_rect(28.5, 3, 35.5, 34, 3.5)],
             paint, "024648")


def draw_exit(c):
    outlined(c, [rect(7, 5, 35, 59)], vertical("a8743d", "6f4620", 5, 59), "3b240f", 2.0)
    c.fill([rect(11, 9, 31, 29), rect(11, 33, 31, 55)], hex_colour("5a3818", 0.45))   # panels
    c.fill([circle(28, 32, 2.2)], hex_colour("f2d15c"))                               # knob
    arrow = [(22, 26), (44, 26), (44, 17), (61, 32), (44, 47), (44, 38), (22, 38)]
    outlined(c, [arrow], vertical("f07a5b", "c73a1d", 17, 47), "6e1b0b")


def draw_pause(c):
    outlined(c, [circle(32, 32, 28)], vertical("63a4ea", "2559a8", 4, 60), "163a70")
    c.fill([rounded_rect(21, 18, 28.5, 46, 2), rounded_rect(35.5, 18, 43, 46, 2)], WHITE)


def draw_clear(c):
    """An eraser lying across a wiped line."""
    c.fill(polyline([(6, 56), (58, 56)], 3), hex_colour("8a8f98"))
    body = rect(-20, -9, 20, 9)
    place = dict(angle=-38, dx=33, dy=33)
    tip = transform(rect(-20, -9, -6, 9), **place)
    rest = transform(rect(-6, -9, 20, 9), **place)
    outlined(c, [transform(body, **place)], hex_colour("ffffff"), "3a3f4a", 2.5)
    c.fill([tip], vertical("f6a5b3", "e06a80", 20, 55))
    c.fill([rest], vertical("6fa2e6", "3565b5", 8, 45))
    c.fill([transform(line((-6, -9), (-6, 9), 1.5), **place)], hex_colour("3a3f4a"))


def draw_filter(c):
    funnel = [(6, 8), (58, 8), (38, 32), (38, 51), (26, 59), (26, 32)]
    outlined(c, [funnel], gradient((6, 8), (58, 40), "7fb2f0", "2e5fae"), "15305f")
    c.fill([rect(9, 10, 55, 13)], hex_colour("ffffff", 0.55))


def draw_save(c):
    """A 3.5 inch diskette."""
    case = [(5, 5), (53, 5), (59, 11), (59, 59), (5, 59)]
    outlined(c, [case], vertical("4f7fd0", "274f96", 5, 59), "132a55", 2.0)
    c.fill([rounded_rect(17, 5, 45, 23, 1.5)], vertical("e2e5ea", "a4aab3", 5, 23))   # shutter
    c.fill([rect(35, 8, 41, 20)], hex_colour("2d3440"))                              # shutter window
    c.fill([rounded_rect(12, 32, 52, 59, 2)], hex_colour("f7f7f2"))                  # label
    c.fill([rect(16, 39, 48, 41), rect(16, 46, 48, 48), rect(16, 53, 40, 55)], hex_colour("b4bcc8"))


def draw_html(c):
    page = [(11, 3), (42, 3), (54, 15), (54, 61), (11, 61)]
    outlined(c, [page], vertical("ffffff", "e6e9ee", 3, 61), "59606c", 2.0)
    c.fill([[(42, 3), (42, 15), (54, 15)]], hex_colour("c5cad3"))
    orange = hex_colour("e8681d")
    c.fill(polyline([(25, 25), (17, 34), (25, 43)], 4.5), orange)
    c.fill(polyline([(40, 25), (48, 34), (40, 43)], 4.5), orange)
    c.fill(polyline([(35.5, 22), (29.5, 46)], 3.8), hex_colour("2f6fc4"))


def draw_settings(c):
    """A cog wheel."""
    cx, cy, tip, root, teeth = 32, 32, 28, 21, 8
    pts = []
    for i in range(teeth):
        base = 360.0 * i / teeth
        for da, r in ((-15, root), (-9, tip), (9, tip), (15, root)):
            a = math.radians(base + da)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        a = math.radians(base + 22.5)
        pts.append((cx + root * math.cos(a), cy + root * math.sin(a)))
    for piece in polyline(pts, 2.5, closed=True) + polyline(circle(cx, cy, 9), 2.5, closed=True):
        c.fill([piece], hex_colour("2e3238"))
    c.fill([pts, circle(cx, cy, 9)], gradient((8, 8), (56, 56), "c9cdd3", "6c727c"), "evenodd")
    c.fill([circle(cx, cy, 15), circle(cx, cy, 12)], hex_colour("ffffff", 0.35), "evenodd")


def draw_browse(c):
    back = [(5, 10), (24, 10), (29, 16), (57, 16), (57, 52), (5, 52)]
    outlined(c, [back], vertical("e2aa2f", "b77f12", 10, 52), "6b4a08", 2.0)
    c.fill([rect(9, 20, 53, 50)], hex_colour("fbfbf6"))                               # paper inside
    front = [(13, 26), (62, 26), (53, 55), (3, 55)]
    outlined(c, [front], vertical("fbd567", "e2a92c", 26, 55), "6b4a08", 2.0)


def draw_ok(c):
    outlined(c, [circle(32, 32, 28)], vertical("6ad85e", "23902a", 4, 60), "155219")
    c.fill(polyline([(18, 33), (28, 43), (46, 22)], 7), WHITE)


def draw_cancel(c):
    outlined(c, [circle(32, 32, 28)], vertical("f0705f", "bf2a1a", 4, 60), "6a150b")
    c.fill(polyline([(21, 21), (43, 43)], 7) + polyline([(43, 21), (21, 43)], 7), WHITE)


def draw_drive_1541(c):
    """A cream-coloured floppy disk drive seen from the front: slot, door lever, two lamps."""
    outlined(c, [rounded_rect(2, 14, 62, 52, 3)], vertical("efe6c8", "c7bb93", 14, 52), "5e5337", 2.2)
    c.fill([rect(3.5, 44, 60.5, 50.5)], hex_colour("b3a67a"))                          # front lip
    c.fill([rounded_rect(7, 24, 57, 31, 2)], hex_colour("2a2620"))                     # disk slot
    c.fill([rounded_rect(27, 19, 37, 36, 2)], vertical("8c7a56", "5c4c30", 19, 36))   # door lever
    c.fill([rect(7, 46, 28, 48.5)], hex_colour("6b5f3f"))                              # name plate
    c.fill([circle(46, 47.2, 2.6)], hex_colour("39d13a"))                              # power lamp
    c.fill([circle(54, 47.2, 2.6)], hex_colour("e3261c"))                              # drive lamp


# Each icon with the sizes the window shows it at: 24 and 32 are the buttons' icon sizes in the forms, 16 a menu
# entry's or a dialog button's (the style's small icon size).
ICONS = [
    ("arrow_refresh.ico", draw_arrow_refresh, (24,)),
    ("floppy_mount.ico", draw_floppy_mount, (16, 24)),
    ("floppy_unmount.ico", draw_floppy_unmount, (24,)),
    ("restart.ico", draw_restart, (32,)),
    ("exit.ico", draw_exit, (16, 32)),
    ("pause.ico", draw_pause, (32,)),
    ("clear.ico", draw_clear, (32,)),
    ("filter.ico", draw_filter, (32,)),
    ("save.ico", draw_save, (32,)),
    ("html.ico", draw_html, (32,)),
    ("settings.ico", draw_settings, (16,)),
    ("browse.ico", draw_browse, (16,)),
    ("ok.ico", draw_ok, (16,)),
    ("cancel.ico", draw_cancel, (16,)),
]
# The drive: the log dock's window icon and the About entry (16), and the About window's picture (48, the first).
DRIVE_ICON = ("1541.ico", draw_drive_1541)

# The application icon of the desktop: the drive, at the sizes of the hicolor theme and as SVG.
APP_ICON = ("io.github.veldrin.Veldrin", draw_drive_1541)
APP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


# ---------------------------------------------------------------------------------------------------------
# File formats

def png_bytes(rows):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)  # filter type 0 per row
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))  # 8-bit RGBA
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


ICO_DIR_SIZE = 6
ICO_ENTRY_SIZE = 16
BMP_INFO_SIZE = 40


def ico_bytes(images):
    """An .ico holding 32-bit BGRA device-independent bitmaps with their transparency masks."""
    blobs = []
    for rows in images:
        size = len(rows)
        pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)  # bottom-up
        mask_stride = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(rows):
            bits = bytearray(mask_stride)
            for x, px in enumerate(row):
                if px[3] < 128:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", BMP_INFO_SIZE, size, size * 2, 1, 32, 0,
                             len(pixels) + len(mask), 0, 0, 0, 0)
        blobs.append((size, header + pixels + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = ICO_DIR_SIZE + ICO_ENTRY_SIZE * len(blobs)
    for size, blob in blobs:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blob for _, blob in blobs)


def ico_sizes(shown):
    """The sizes shown and twice those, largest first, each once."""
    return sorted(set(shown) | {2 * size for size in shown}, reverse=True)


def render(draw, size):
    canvas = Canvas(size)
    draw(canvas)
    return canvas.pixels()


def area_weights(source, size):
    """For each of size pixels, the source pixels it covers and the share of it each one covers."""
    step = source / size
    weights = []
    for i in range(size):
        lo, hi = i * step, (i + 1) * step
        weights.append([(j, (min(hi, j + 1) - max(lo, j)) / step) for j in range(int(lo), min(source, int(math.ceil(hi))))
                        if min(hi, j + 1) - max(lo, j) > 1e-12])
    return weights


def averaged_down(rows, size):
    """rows (RGBA bytes) down to size x size: each pixel the average of the area it covers, weighed by alpha."""
    weights = area_weights(len(rows), size)
    premultiplied = [[(r * a / 255.0, g * a / 255.0, b * a / 255.0, float(a)) for (r, g, b, a) in row] for row in rows]
    across = [[tuple(sum(row[j][c] * w for j, w in weights[x]) for c in range(4)) for x in range(size)]
              for row in premultiplied]
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            r, g, b, a = (sum(across[j][x][c] * w for j, w in weights[y]) for c in range(4))
            if a <= 0.0:
                line.append((0, 0, 0, 0))
                continue
            line.append(tuple(max(0, min(255, int(round(v * 255.0 / a)))) for v in (r, g, b)) + (min(255, int(round(a))),))
        out.append(line)
    return out


def window_icon_images(draw, shown):
    assert max(ico_sizes(shown)) <= DRAWN_SIZE, "an icon is never shown larger than it is drawn"
    drawn = render(draw, DRAWN_SIZE)
    return [drawn if size == DRAWN_SIZE else averaged_down(drawn, size) for size in ico_sizes(shown)]


def write_app_icons(theme_dir):
    """theme_dir/<size>x<size>/apps/<id>.png for each size and theme_dir/scalable/apps/<id>.svg."""
    name, draw = APP_ICON
    for size in APP_ICON_SIZES:
        folder = os.path.join(theme_dir, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png_bytes(render(draw, size)))
    folder = os.path.join(theme_dir, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    svg = SvgCanvas()
    draw(svg)
    with open(os.path.join(folder, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg.text())


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "resources", "icons")
    theme_dir = argv[2] if len(argv) > 2 else os.path.join(here, os.pardir, "packaging", "icons", "hicolor")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw, shown in ICONS:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(ico_bytes(window_icon_images(draw, shown)))
    name, draw = DRIVE_ICON
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(ico_bytes([render(draw, size) for size in DRIVE_ICON_SIZES]))
    print("wrote %d icons to %s" % (len(ICONS) + 1, os.path.normpath(out_dir)))
    write_app_icons(theme_dir)
    print("wrote the application icon at %d sizes and as SVG to %s" % (len(APP_ICON_SIZES), os.path.normpath(theme_dir)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
