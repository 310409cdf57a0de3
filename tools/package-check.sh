#!/bin/sh
# Builds VELDRIN for installation, checks what `cmake --install` puts in place (desktop entry, AppStream data,
# image types), makes the Debian package, installs it and runs the installed programs: veldrin-flash finding
# its firmware images for each board, and the service as systemd reads it. Usage: tools/package-check.sh [BUILD_DIR]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-package}"
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

fail() {
    echo "package-check.sh: $*" >&2
    exit 1
}

command -v avr-g++ >/dev/null || fail "avr-g++ is missing: the package carries the board's firmware (./tools/setup.sh test)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs"

stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
# The image types: a database made from the staged file alone knows each by its file name.
mime="$build/mime-check"
rm -rf "$mime" && mkdir -p "$mime/packages"
cp "$stage"/usr/share/mime/packages/io.github.veldrin.Veldrin.xml "$mime/packages/"
update-mime-database "$mime"
for type in x-d64 x-d71 x-d81 x-t64 x-c64-program; do
    [ -f "$mime/application/$type.xml" ] || fail "the image types lack application/$type"
    grep -q "application/$type;" "$stage"/usr/share/applications/io.github.veldrin.Veldrin.desktop ||
        fail "the desktop entry does not open application/$type"
done

(cd "$build" && rm -f veldrin_*.deb && cpack -G DEB)
deb="$(ls "$build"/veldrin_*.deb)"
dpkg-deb --field "$deb" Recommends | grep -q avrdude || fail "the package does not recommend avrdude"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd dpkg -i "$deb"
/usr/bin/veldrin --version
/usr/bin/veldrind --help >/dev/null

# Both firmware images, as Intel HEX: data records, then the end-of-file record.
firmware=/usr/share/veldrin/firmware
for image in veldrin-board veldrin-board-500k; do
    [ "$(head -c 1 "$firmware/$image.hex")" = ":" ] || fail "$firmware/$image.hex is no Intel HEX file"
    [ "$(tail -n 1 "$firmware/$image.hex" | tr -d '\r')" = ":00000001FF" ] || fail "$firmware/$image.hex does not end"
done
# The avrdude command for each board, from the installed images.
check_flash() {
    expected="avrdude -p atmega328p -c arduino -P /dev/ttyACM0 -b $1 -D -U flash:w:$firmware/$2.hex:i"
    shift 2
    said="$(/usr/bin/veldrin-flash /dev/ttyACM0 "$@" --dry-run)" || fail "veldrin-flash $* --dry-run failed"
    [ "$said" = "$expected" ] || fail "veldrin-flash $*: $said (expected $expected)"
}
check_flash 115200 veldrin-board
check_flash 115200 veldrin-board uno
check_flash 115200 veldrin-board nano
check_flash 57600 veldrin-board nano-old
check_flash 115200 veldrin-board-500k uno --fast
check_flash 57600 veldrin-board-500k nano-old --fast
# A wrong argument is refused with the usage, exit code 2.
if /usr/bin/veldrin-flash /dev/ttyACM0 mega --dry-run 2>/dev/null; then fail "veldrin-flash took a board it does not know"; fi
status=0
/usr/bin/veldrin-flash 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "veldrin-flash without a port exited $status, not 2"

# The service as installed: systemd finds its program, its user and group settings and its manual.
unit=/usr/lib/systemd/system/veldrind.service
[ -f "$unit" ] || fail "the package ships no $unit"
man_check=""
command -v man >/dev/null || man_check="--man=no"
systemd-analyze verify $man_check "$unit"
echo "package checked: $deb"
