#!/bin/sh
# Builds the board's firmware and writes it with tools/veldrin-flash, the command the package installs:
# tools/flash-board.sh PORT [uno|nano|nano-old] [--fast] [--dry-run]
set -eu

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-firmware"
for tool in cmake avr-g++; do
    command -v "$tool" >/dev/null || { echo "flash-board.sh: $tool is missing: sudo apt-get install -y cmake gcc-avr avr-libc avrdude" >&2; exit 1; }
done
cmake -S "$here/firmware" -B "$build" >/dev/null
cmake --build "$build"
VELDRIN_FIRMWARE_DIR="$build" exec "$here/tools/veldrin-flash" "$@"
