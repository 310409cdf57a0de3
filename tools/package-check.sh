#!/bin/sh
# Builds VELDRIN for installation, checks what `cmake --install` puts in place (desktop entry, AppStream data),
# makes the Debian package, installs it and runs the installed programs. Usage: tools/package-check.sh [BUILD_DIR]
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-package}"
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRIN_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs"

stage="$build/stage"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml

(cd "$build" && rm -f veldrin_*.deb && cpack -G DEB)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
$sudo_cmd dpkg -i "$build"/veldrin_*.deb
/usr/bin/veldrin --version
/usr/bin/veldrind --help >/dev/null
echo "package checked: $(ls "$build"/veldrin_*.deb)"
