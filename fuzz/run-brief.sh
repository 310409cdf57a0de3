#!/bin/sh
# Builds the fuzz targets in a build folder of their own and runs each briefly on its seeds; fails on any crash.
#
# Usage: fuzz/run-brief.sh [BUILD_DIR] [SECONDS_PER_TARGET]
# As root the targets run as the unprivileged user nobody, so a path fault cannot reach the machine's files.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-fuzz}
# The targets run from inside the build folder, so a relative one is made absolute first.
case $build in /*) ;; *) build=$PWD/$build ;; esac
seconds=${2:-10}
targets="fuzz_decoder fuzz_d64 fuzz_t64 fuzz_m2i fuzz_x00 fuzz_blockrel"

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELDRIN_BUILD_FUZZ=ON -DVELDRIN_BUILD_TESTS=OFF -DVELDRIN_BUILD_APP=OFF -DVELDRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target $targets fuzz_make_seeds

run="$build/fuzz-run"
rm -rf "$run"
mkdir -p "$run"
"$build/fuzz/fuzz_make_seeds" "$run/seeds"

as_user=""
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
    nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
    # The user must reach the programs and the dictionaries; a checkout below a closed folder keeps it out.
    if $nobody test -x "$build/fuzz/fuzz_decoder" && $nobody test -r "$src/fuzz/decoder.dict"; then
        chown -R 65534:65534 "$run"
        as_user=$nobody
    else
        echo "note: user nobody cannot reach $build; the targets run as root"
    fi
fi
# Scratch folders of the targets go to memory when it is there.
tmp=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && tmp=/dev/shm

failed=""
for target in $targets; do
    name=${target#fuzz_}
    corpus="$run/corpus-$name"
    mkdir -p "$corpus" "$run/artifacts-$name"
    [ -z "$as_user" ] || chown 65534:65534 "$corpus" "$run/artifacts-$name"
    dict=""
    [ -f "$src/fuzz/$name.dict" ] && dict="-dict=$src/fuzz/$name.dict"
    echo "== $target: ${seconds}s"
    # shellcheck disable=SC2086
    if ! (cd "$run" && env TMPDIR="$tmp" $as_user "$build/fuzz/$target" "$corpus" "$run/seeds/$name" $dict \
            -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$run/artifacts-$name/" </dev/null >"$run/$name.log" 2>&1); then
        failed="$failed $target"
        tail -n 60 "$run/$name.log"
    else
        grep -E '^(stat::number_of_executed_units|#[0-9]+.*DONE)' "$run/$name.log" || true
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz targets failed:$failed (inputs in $run/artifacts-*)"
    exit 1
fi
echo "fuzz targets ran clean"
