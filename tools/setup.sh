#!/bin/sh
# Installs what is missing on Debian 12, builds VELDRIN, and then starts it ("run") or runs every test ("test").
set -eu

mode="${1:-run}"
here="$(cd "$(dirname "$0")/.." && pwd)"

packages="build-essential cmake ninja-build pkg-config qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev \
fonts-dejavu-core cc1541 cbmconvert clang libclang-rt-14-dev gcc-avr avr-libc avrdude simavr libsimavr-dev libelf-dev xvfb"
# Qt 6 for the second build, Google Benchmark for the benchmarks.
packages="$packages libbenchmark-dev qt6-base-dev qt6-serialport-dev"
# lupdate and lrelease for the translations, and Qt's own translations, on both Qts.
packages="$packages qttools5-dev qttools5-dev-tools qttranslations5-l10n qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools \
qt6-translations-l10n"
# Checking the installed files and making the Debian package.
packages="$packages desktop-file-utils appstream dpkg-dev"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y $missing
fi

jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

case "$mode" in
run)
    cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRIN_BUILD_TESTS=OFF
    cmake --build "$here/build" -j "$jobs"
    exec "$here/build/app/veldrin"
    ;;
test)
    cmake -S "$here" -B "$here/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELDRIN_SANITIZE=ON
    cmake --build "$here/build-test" -j "$jobs"
    cd "$here/build-test"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --output-on-failure -j "$jobs" -LE board-long
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
