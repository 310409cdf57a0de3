#!/bin/sh
# Installs what is missing on Debian 12 (with sudo when not root), builds VELDRIN, and then starts it ("run",
# with what building and running the window needs) or runs every test ("test", with everything CI needs).
set -eu

mode="${1:-run}"
here="$(cd "$(dirname "$0")/.." && pwd)"

# Building and running the window: the compiler and CMake, Qt 5 with its serial port, lupdate and lrelease
# for the translations, Qt's own translations, and the event log's fixed-width font.
packages="build-essential cmake ninja-build pkg-config qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev \
qttools5-dev qttools5-dev-tools qttranslations5-l10n fonts-dejavu-core"
if [ "$mode" = test ]; then
    # The board's firmware (built, flashed, and run in simavr), the images made by other tools, a display
    # for the screenshots, and clang's fuzzing runtime.
    packages="$packages gcc-avr avr-libc avrdude simavr libsimavr-dev libelf-dev cc1541 cbmconvert xvfb clang \
libclang-rt-14-dev"
    # Qt 6 for the second build, Google Benchmark for the benchmarks.
    packages="$packages libbenchmark-dev qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools \
qt6-l10n-tools qt6-translations-l10n"
    # Checking the installed files, the service and the image types, making the Debian package, and running
    # programs as an unprivileged user (setpriv).
    packages="$packages desktop-file-utils appstream dpkg-dev systemd shared-mime-info util-linux"
fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    # apt-get needs root: through sudo unless this runs as root already.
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
