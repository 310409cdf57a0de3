#!/usr/bin/python3
"""Draws the board's pictures with nothing but the standard library:

- docs/board-wiring.svg: the Commodore serial plug (DIN-6, DIN 45322) as it is, round, seen from its solder
  side and from its front, each of its six pins wired to the Arduino pin the board uses by default;
- docs/board-finished.svg: the finished board, the plug on its six wires, the Arduino and its USB cable.

Usage: tools/make_wiring.py [OUTPUT_FOLDER]   (default: docs/ next to this script's folder)

The same script always writes the same bytes.
"""

import math
import os
import sys

# Plug pin, signal, Arduino pin (the host's default settings), wire colour.
WIRES = [
    (1, "SRQ", "D2", "#8e44ad"),
    (2, "GND", "GND", "#222222"),
    (3, "ATN", "D5", "#c0392b"),
    (4, "CLK", "D4", "#e67e22"),
    (5, "DATA", "D3", "#2471a3"),
    (6, "RESET", "D7", "#27ae60"),
]
COLOUR = {pin: colour for pin, _, _, colour in WIRES}
SIGNAL = {pin: signal for pin, signal, _, _ in WIRES}

# Where each pin sits, as clock hours, looking at the solder side of the plug (the same as looking into the
# computer's socket): the five outer pins on a 240-degree arc open at the top, where the key is, 1 at two
# o'clock round to 5 at ten o'clock; pin 6 in the middle. The front of the plug is the mirror image.
SOLDER_SIDE_HOURS = {1: 2, 2: 4, 3: 6, 4: 8, 5: 10}

# The Arduino's digital header top to bottom as drawn, and GND below it.
HEADER = ["D13 (LED)", "D12", "D11", "D10", "D9", "D8", "D7", "D6", "D5", "D4", "D3", "D2", "D1 (TX)", "D0 (RX)", "GND"]
FONT = 'font-family="DejaVu Sans, Verdana, sans-serif"'


def pin_position(pin, cx, cy, radius, mirrored):
    if pin == 6:
        return cx, cy
    angle = math.radians(SOLDER_SIDE_HOURS[pin] * 30)
    dx = math.sin(angle) * radius
    if mirrored:
        dx = -dx
    return round(cx + dx, 1), round(cy - math.cos(angle) * radius, 1)


def plug(add, cx, cy, title, subtitle, mirrored, wired):
    """One round plug face: shell, key, six numbered pins with their signals."""
    add('<text x="%d" y="%d" font-size="16" font-weight="bold" text-anchor="middle">%s</text>' % (cx, cy - 122, title))
    for i, line in enumerate(subtitle):
        add('<text x="%d" y="%d" font-size="12" fill="#444444" text-anchor="middle">%s</text>'
            % (cx, cy - 106 + i * 14, line))
    add('<circle cx="%d" cy="%d" r="80" fill="#c9c9c9" stroke="#555555" stroke-width="3"/>' % (cx, cy))
    add('<circle cx="%d" cy="%d" r="66" fill="#2b2b2b"/>' % (cx, cy))
    # The key of the metal shell, at the top, in the gap of the arc.
    add('<rect x="%d" y="%d" width="16" height="16" fill="#c9c9c9"/>' % (cx - 8, cy - 82))
    add('<text x="%d" y="%d" font-size="11" fill="#444444" text-anchor="middle">key</text>' % (cx, cy - 86))
    for pin in range(1, 7):
        x, y = pin_position(pin, cx, cy, 44, mirrored)
        fill = COLOUR[pin] if wired else "#d4ac0d"
        add('<circle cx="%s" cy="%s" r="11" fill="%s" stroke="#f4d03f" stroke-width="2"/>' % (x, y, fill))
        add('<text x="%s" y="%s" font-size="13" font-weight="bold" fill="#ffffff" text-anchor="middle">%d</text>'
            % (x, y + 5, pin))
        # The signal outside the shell, on the pin's side.
        lx, ly = pin_position(pin, cx, cy, 104, mirrored) if pin != 6 else (cx, cy + 122)
        anchor = "middle" if abs(lx - cx) < 10 else ("start" if lx > cx else "end")
        add('<text x="%s" y="%s" font-size="13" text-anchor="%s">%s</text>' % (lx, ly + 5, anchor,
                                                                          "%d %s" % (pin, SIGNAL[pin])))


def header_y(y0, step, name):
    for i, label in enumerate(HEADER):
        if label.split()[0] == name:
            return y0 + i * step
    raise KeyError(name)


def wiring_svg():
    width, height = 940, 660
    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" %s font-size="14">'
        % (width, height, width, height, FONT))
    add('<rect width="100%" height="100%" fill="#ffffff"/>')
    add('<text x="20" y="30" font-size="18" font-weight="bold">The Commodore serial plug (6-pin DIN, male) '
        'and where each pin goes</text>')
    plug(add, 170, 200, "Solder side", ["where the wires go in,", "as you look into the computer's socket"], False, True)
    plug(add, 170, 490, "Front", ["the pins facing you,", "as the plug goes into the socket"], True, False)

    header_x, y0, step = 660, 110, 28
    add('<text x="%d" y="80" font-size="16" font-weight="bold">Arduino Uno / Nano</text>' % (header_x - 10))
    add('<rect x="%d" y="%d" width="200" height="%d" rx="8" fill="#1d6fa5" stroke="#0d3f60" stroke-width="2"/>'
        % (header_x - 10, y0 - 24, len(HEADER) * step + 20))
    for i, label in enumerate(HEADER):
        y = y0 + i * step
        add('<rect x="%d" y="%d" width="14" height="14" fill="#111111"/>' % (header_x, y - 7))
        add('<text x="%d" y="%d" fill="#ffffff">%s</text>' % (header_x + 24, y + 5, label))
    # From each pin of the solder side, out to the right and down the header.
    for n, (pin, signal, arduino, colour) in enumerate(WIRES):
        x, y = pin_position(pin, 170, 200, 44, False)
        hy = header_y(y0, step, arduino)
        lane = 350 + n * 36
        add('<polyline points="%s,%s %d,%s %d,%d %d,%d" fill="none" stroke="%s" stroke-width="4" '
            'stroke-linejoin="round" stroke-opacity="0.85"/>' % (x, y, lane, y, lane, hy, header_x + 7, hy, colour))
        add('<text x="%d" y="%d" font-size="12" fill="%s">%s</text>' % (lane + 4, hy - 5, colour,
                                                                       "%s %s" % (signal, arduino)))
    notes = [
        "Six wires, nothing else: the computer has the pull-up resistors.",
        "Pin 2 (GND) is usually joined to the metal shell: check with a meter before soldering.",
        "The plug goes into the computer's serial socket, or into the free socket of the last drive.",
        "Other pins: choose them in VELDRIN's settings (digital pins 2 to 13; keep 13, the LED's, free).",
    ]
    for i, note in enumerate(notes):
        add('<text x="330" y="%d" font-size="13" fill="#333333">%s</text>' % (height - 84 + i * 18, note))
    add('</svg>')
    return "\n".join(out) + "\n"


def finished_svg():
    width, height = 900, 420
    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" %s font-size="14">'
        % (width, height, width, height, FONT))
    add('<rect width="100%" height="100%" fill="#ffffff"/>')
    add('<text x="20" y="30" font-size="18" font-weight="bold">The finished board</text>')
    # The Commodore's back with its serial socket.
    add('<rect x="20" y="90" width="150" height="240" rx="6" fill="#8d7b68" stroke="#4d4035" stroke-width="2"/>')
    add('<text x="95" y="80" text-anchor="middle" font-weight="bold">Commodore 64</text>')
    add('<text x="95" y="350" font-size="12" text-anchor="middle">serial socket (female)</text>')
    add('<circle cx="95" cy="210" r="30" fill="#2b2b2b" stroke="#c9c9c9" stroke-width="4"/>')
    # The plug in it, seen from the side, and its six wires.
    add('<rect x="120" y="190" width="70" height="40" rx="6" fill="#3a3a3a"/>')
    add('<rect x="190" y="196" width="40" height="28" rx="4" fill="#555555"/>')
    add('<text x="175" y="180" font-size="12" text-anchor="middle">DIN-6 plug (male)</text>')
    for n, (pin, signal, arduino, colour) in enumerate(WIRES):
        y0 = 200 + n * 4
        y1 = 130 + n * 22
        add('<path d="M230,%d C300,%d 330,%d 430,%d" fill="none" stroke="%s" stroke-width="4"/>'
            % (y0, y0, y1, y1, colour))
        add('<text x="424" y="%d" font-size="11" fill="%s" text-anchor="end">%d %s</text>' % (y1 - 4, colour,
                                                                                             pin, signal))
    # The Arduino with its header along the top edge, the wires on their pins, the USB socket on the left.
    add('<rect x="430" y="110" width="260" height="180" rx="10" fill="#1d6fa5" stroke="#0d3f60" stroke-width="2"/>')
    add('<text x="560" y="230" fill="#ffffff" text-anchor="middle" font-weight="bold">Arduino Uno</text>')
    add('<text x="560" y="250" fill="#ffffff" font-size="12" text-anchor="middle">(or a Nano on a breadboard)</text>')
    add('<rect x="430" y="118" width="10" height="150" fill="#111111"/>')
    add('<text x="560" y="180" fill="#ffffff" font-size="12" text-anchor="middle">GND D2 D3 D4 D5 D7</text>')
    add('<circle cx="660" cy="140" r="6" fill="#f4d03f"/>')
    add('<text x="660" y="160" font-size="11" fill="#ffffff" text-anchor="middle">LED</text>')
    add('<rect x="690" y="180" width="36" height="30" fill="#b0b0b0" stroke="#555555"/>')
    add('<path d="M726,195 C780,195 790,300 860,300" fill="none" stroke="#444444" stroke-width="7"/>')
    add('<text x="790" y="330" font-size="12" text-anchor="middle">USB cable to the PC</text>')
    add('<text x="20" y="390" font-size="13" fill="#333333">The LED blinks slowly while the board looks for '
        'VELDRIN and stays on once it is connected.</text>')
    add('</svg>')
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs")
    for name, text in (("board-wiring.svg", wiring_svg()), ("board-finished.svg", finished_svg())):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
