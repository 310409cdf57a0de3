#!/bin/sh
# Builds what the pseudo-terminal benchmark needs (Release, in build-ptybench/ unless a build folder is given)
# and runs it: the board against the C responder, veldrind and the window program offscreen, interleaved.
#   bench/run-ptybench.sh [BUILD_DIR] [ptyboard options...]
set -eu
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$source_dir/build-ptybench}"
[ $# -gt 0 ] && shift
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BUILD_BENCH=ON \
        -DVELDRIN_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$jobs" --target ptyboard >/dev/null
exec "$build_dir/bench/ptyboard" "$@"
