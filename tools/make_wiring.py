#!/usr/bin/python3
"""Draws the board's wiring (docs/board-wiring.svg): the Commodore serial plug's six pins, each wired to the
Arduino pin the board uses by default, with nothing but the standard library.

Usage: tools/make_wiring.py [OUTPUT_FILE]   (default: docs/board-wiring.svg next to this script's folder)

The same script always writes the same bytes.
"""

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
# The Arduino's digital header top to bottom as drawn, and GND below it.
HEADER = ["D13 (LED)", "D12", "D11", "D10", "D9", "D8", "D7", "D6", "D5", "D4", "D3", "D2", "D1 (TX)", "D0 (RX)", "GND"]

WIDTH, HEIGHT = 760, 560
PLUG_X, PLUG_Y0, PLUG_STEP = 60, 150, 48
HEADER_X, HEADER_Y0, HEADER_STEP = 520, 90, 26


def header_y(name):
    for i, label in enumerate(HEADER):
        if label.split()[0] == name:
            return HEADER_Y0 + i * HEADER_STEP
    raise KeyError(name)


def svg():
    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'font-family="DejaVu Sans, Verdana, sans-serif" font-size="14">' % (WIDTH, HEIGHT, WIDTH, HEIGHT))
    add('<rect width="100%" height="100%" fill="#ffffff"/>')
    add('<text x="%d" y="36" font-size="17" font-weight="bold">Commodore serial plug (DIN-6)</text>' % (PLUG_X - 20))
    add('<text x="%d" y="36" font-size="17" font-weight="bold">Arduino Uno / Nano</text>' % (HEADER_X - 10))
    # The plug as a column of numbered pins: numbers as moulded on the plug, not its shape.
    top = PLUG_Y0 - 30
    bottom = PLUG_Y0 + (len(WIRES) - 1) * PLUG_STEP + 30
    add('<rect x="%d" y="%d" width="150" height="%d" rx="18" fill="#eeeeee" stroke="#555555" stroke-width="2"/>'
        % (PLUG_X - 20, top, bottom - top))
    # The board.
    add('<rect x="%d" y="%d" width="200" height="%d" rx="8" fill="#1d6fa5" stroke="#0d3f60" stroke-width="2"/>'
        % (HEADER_X - 10, HEADER_Y0 - 24, len(HEADER) * HEADER_STEP + 20))
    for i, label in enumerate(HEADER):
        y = HEADER_Y0 + i * HEADER_STEP
        add('<rect x="%d" y="%d" width="14" height="14" fill="#111111"/>' % (HEADER_X, y - 7))
        add('<text x="%d" y="%d" fill="#ffffff">%s</text>' % (HEADER_X + 24, y + 5, label))
    for n, (pin, signal, arduino, colour) in enumerate(WIRES):
        y = PLUG_Y0 + n * PLUG_STEP
        add('<circle cx="%d" cy="%d" r="9" fill="#d4ac0d" stroke="#7d6608" stroke-width="2"/>' % (PLUG_X, y))
        add('<text x="%d" y="%d" font-weight="bold">%d</text>' % (PLUG_X + 18, y + 5, pin))
        add('<text x="%d" y="%d">%s</text>' % (PLUG_X + 38, y + 5, signal))
        hy = header_y(arduino)
        # From a terminal on the plug's edge, clear of the labels, to the header pin.
        x0, x1 = PLUG_X + 130, HEADER_X
        mid = (x0 + x1) // 2 + (n - 2.5) * 14
        add('<polyline points="%d,%d %d,%d %d,%d %d,%d" fill="none" stroke="%s" stroke-width="4" '
            'stroke-linejoin="round"/>' % (x0, y, x0 + 20, y, mid, hy, x1 + 7, hy, colour))
        add('<circle cx="%d" cy="%d" r="5" fill="%s"/>' % (x0, y, colour))
    notes = [
        "Six wires, nothing else: the computer has the pull-up resistors.",
        "The board only pulls lines low or lets them go; it never drives them high.",
        "Other pins: choose them in VELDRIN's settings (digital pins 2 to 13).",
    ]
    for i, note in enumerate(notes):
        add('<text x="%d" y="%d" font-size="13" fill="#333333">%s</text>' % (PLUG_X - 20, HEIGHT - 60 + i * 18, note))
    add('</svg>')
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "board-wiring.svg")
    with open(target, "w", encoding="utf-8") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
