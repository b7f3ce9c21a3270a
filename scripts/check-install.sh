#!/usr/bin/env bash
# Checks what installing Velarc Zip puts on a machine: validates the desktop entry and the
# metainfo, installs the build in build/ into a scratch prefix and checks its files, then builds
# the Debian package and checks its files and control fields. Run after scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-install: $*" >&2; exit 1; }

# Every desktop file the install puts down passes the desktop's validator. KDE's service menus
# are of the type "Service", for which the validator knows neither MimeType nor Actions: those
# two complaints are expected there, and nothing else.
validate_desktop() {
    local out
    out="$(desktop-file-validate "$1" 2>&1)" && [[ -z "$out" ]] && return 0
    if grep -qx 'Type=Service' "$1"; then
        out="$(grep -v 'key "\(MimeType\|Actions\)" is present in group "Desktop Entry", but the type is "Service"' <<<"$out" || true)"
    fi
    [[ -z "$out" ]] || { echo "$out" >&2; fail "$1 does not validate"; }
}
for f in dist/velarczip.desktop dist/filemanagers/*.desktop; do validate_desktop "$f"; done
appstreamcli validate --no-net --no-color dist/io.github.velarczip.VelarcZip.metainfo.xml >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install build --prefix "$scratch/usr" >/dev/null
sizes=(16 22 24 32 48 64 128 256)
expected=(bin/velarczip bin/velarczip-cli
          share/applications/velarczip.desktop
          share/metainfo/io.github.velarczip.VelarcZip.metainfo.xml
          share/man/man1/velarczip.1 share/man/man1/velarczip-cli.1
          share/icons/hicolor/scalable/apps/velarczip.svg
          share/kio/servicemenus/velarczip-extract.desktop
          share/kio/servicemenus/velarczip-compress.desktop
          share/nemo/actions/velarczip-extract-here.nemo_action
          share/nemo/actions/velarczip-extract-to.nemo_action
          share/nemo/actions/velarczip-compress.nemo_action
          "share/velarczip/nautilus-scripts/Estrai qui"
          "share/velarczip/nautilus-scripts/Estrai in..."
          "share/velarczip/nautilus-scripts/Comprimi..."
          share/doc/velarczip/thunar-uca.xml)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/velarczip.png"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$scratch/usr" && find . -type f | sed 's|^\./||' | sort) \
    || fail "the installed files differ from the list above (< expected, > installed)"
while IFS= read -r -d '' f; do validate_desktop "$f"; done \
    < <(find "$scratch/usr" -name '*.desktop' -print0)
appstreamcli validate --no-net --no-color \
    "$scratch/usr/share/metainfo/io.github.velarczip.VelarcZip.metainfo.xml" >/dev/null
grep -qx 'Exec=velarczip %f' "$scratch/usr/share/applications/velarczip.desktop" || fail "Exec line"
for exec in 'velarczip --extract-here %F' 'velarczip --extract %F' 'velarczip --compress %F'; do
    grep -qxF "Exec=$exec" "$scratch/usr/share/applications/velarczip.desktop" \
        || fail "the desktop entry has no action \"$exec\""
done
for f in "$scratch/usr/share/velarczip/nautilus-scripts/"*; do
    [[ -x "$f" ]] && sh -n "$f" || fail "$f is no runnable script"
done
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$scratch/usr/share/doc/velarczip/thunar-uca.xml" || fail "thunar-uca.xml is no XML"
# Once the user picks it, the desktop names the program for ZIP files.
picked="$(env -u XDG_CURRENT_DESKTOP XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_DATA_DIRS="$scratch/usr/share:/usr/share" \
    sh -c 'xdg-mime default velarczip.desktop application/zip && xdg-mime query default application/zip')"
[[ "$picked" == velarczip.desktop ]] || fail "xdg-mime names \"$picked\" for application/zip"
for s in "${sizes[@]}"; do
    png="$scratch/usr/share/icons/hicolor/${s}x${s}/apps/velarczip.png"
    file -b "$png" | grep -q "PNG image data, $s x $s," || fail "$png is not a $s-pixel PNG"
done
"$scratch/usr/bin/velarczip" --version | grep -qx 'velarczip 1.0.0.3' || fail "--version"
"$scratch/usr/bin/velarczip" --help | grep -q 'FILE' || fail "--help"
# Qt's own options stay accepted beside them, and neither needs a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/velarczip" -platform xcb --version \
    | grep -qx 'velarczip 1.0.0.3' || fail "--version after a Qt option"

rm -f build/velarczip_*.deb
log="$(cd build && cpack -G DEB 2>&1)" || { echo "$log" >&2; fail "cpack failed"; }
debs=(build/velarczip_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single package"
deb="${debs[0]}"
listed="$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//' | grep -v '/$' | sed 's|^\./usr/||' | sort)"
diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$listed") \
    || fail "the package's files differ from the installed ones"
[[ "$(dpkg-deb -f "$deb" Package)" == velarczip ]] || fail "Package field"
[[ "$(dpkg-deb -f "$deb" Version)" == 1.0.0.3 ]] || fail "Version field"
[[ "$(dpkg-deb -f "$deb" Architecture)" == "$(dpkg --print-architecture)" ]] || fail "Architecture"
depends="$(dpkg-deb -f "$deb" Depends)"
libs=(libc6 libqt6widgets6 libqt6network6 zlib1g qt6-qpa-plugins)
# ISA-L's runtime library, when the build found ISA-L (its shared library is then linked in).
if grep -q '^ISAL_FOUND:INTERNAL=1' build/CMakeCache.txt; then libs+=(libisal2); fi
for lib in "${libs[@]}"; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
echo "check-install: $deb"
