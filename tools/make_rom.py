#!/usr/bin/python3
"""Writes resources/roms/rom_1541, the 16 KiB image that VELDRIN maps at $C000-$FFFF of its drive memory model.

This is a placeholder of our own making, not a drive ROM: it holds no code of any drive. The program never
executes or interprets these bytes; it only lets memory reads of the ROM range see them, and a placeholder is
enough for that. The content is deterministic so that a read at a given address always gives the same bytes:
every 1 KiB block opens with the text banner and its own drive address (so a dump shows where it came from),
the rest of the block is the low byte of the drive address XORed with its high byte.

Usage: tools/make_rom.py [OUTPUT_FILE]   (default: resources/roms/rom_1541 next to this script)
"""

import os
import sys

ROM_SIZE = 16384
ROM_BASE = 0xC000            # drive address of the first ROM byte
BLOCK_SIZE = 1024            # a banner opens every block
BANNER = b"VELDRIN PLACEHOLDER DRIVE ROM"


def rom_image():
    data = bytearray()
    for offset in range(ROM_SIZE):
        address = ROM_BASE + offset
        data.append((address & 0xFF) ^ (address >> 8))
    for block in range(0, ROM_SIZE, BLOCK_SIZE):
        text = BANNER + b" $%04X\0" % (ROM_BASE + block)
        data[block:block + len(text)] = text
    assert len(data) == ROM_SIZE
    return bytes(data)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "resources", "roms", "rom_1541")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(rom_image())
    print("wrote %s (%d bytes)" % (os.path.normpath(out), ROM_SIZE))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
