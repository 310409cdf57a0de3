#!/bin/sh
# Builds the board's firmware and writes it to an Arduino Uno or Nano with avrdude through its boot loader.
set -eu

usage() {
    echo "usage: $0 PORT [uno|nano|nano-old] [--fast]" >&2
    echo "  PORT      the board's serial device, such as /dev/ttyUSB0 or /dev/ttyACM0" >&2
    echo "  nano-old  a Nano with the old boot loader (57600 baud)" >&2
    echo "  --fast    the firmware for 500000 baud instead of 115200 (set the same speed in VELDRIN)" >&2
    exit 2
}

[ $# -ge 1 ] || usage
port="$1"
shift
board="uno"
image="veldrin-board"
for arg in "$@"; do
    case "$arg" in
    uno|nano|nano-old) board="$arg" ;;
    --fast) image="veldrin-board-500k" ;;
    *) usage ;;
    esac
done

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-firmware"
for tool in cmake avr-g++ avrdude; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: sudo apt-get install -y cmake gcc-avr avr-libc avrdude" >&2; exit 1; }
done
cmake -S "$here/firmware" -B "$build" >/dev/null
cmake --build "$build"

# The Uno's and the new Nano's boot loader (optiboot) listens at 115200 baud, the old Nano's at 57600.
speed=115200
[ "$board" = "nano-old" ] && speed=57600
exec avrdude -p atmega328p -c arduino -P "$port" -b "$speed" -D -U "flash:w:$build/$image.hex:i"
