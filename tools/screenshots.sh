#!/bin/sh
# Remakes the README's pictures of the window under a virtual X server (Debian's xvfb).
#
# Usage: tools/screenshots.sh [BUILD_DIR [OUTPUT_DIR]]   (defaults: build, docs/screenshots)
# The disk shown is made here with cc1541; the window runs on a private settings store each time.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/screenshots}

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target veldrin-screenshots -j4 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=$work/images
mkdir -p "$images"
# A disk of 30 programs and a few more images to list.
set --
i=1
for name in "starfield" "bouncing ball" "hello world" "space taxi" "jumpman" "lode runner" "boulder dash" \
    "impossible mission" "paradroid" "uridium" "wizball" "nebulus" "elite" "mercenary" "the sentinel" \
    "thrust" "archon" "m.u.l.e." "pitstop ii" "summer games" "winter games" "koronis rift" "ballblazer" \
    "rescue on fractalus" "little computer people" "ghostbusters" "raid over moscow" "beach-head" \
    "zak mckracken" "notes"; do
    head -c $((i * 377 % 9000 + 300)) /dev/urandom >"$work/f$i"
    set -- "$@" -f "$name" -w "$work/f$i"
    i=$((i + 1))
done
cc1541 -n "veldrin demo" -i "vd 2a" "$@" "$images/demo.d64" >/dev/null
cc1541 -n "empty disk" -i "e1 2a" "$images/empty.d64" >/dev/null
cp "$images/demo.d64" "$images/games 1985.d64"

export QT_QPA_PLATFORM=xcb
run() {
    xvfb-run -a -s "-screen 0 1920x1080x24" "$build/tools/screenshots/veldrin-screenshots" "$@"
}
run "$out" "$images"
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1440x24" \
    "$build/tools/screenshots/veldrin-screenshots" "$out" "$images" scale2-
