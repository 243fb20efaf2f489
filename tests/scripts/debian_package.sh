#!/usr/bin/env bash
# The Debian package and the install rules, checked with Debian's own tools: CPack builds the
# .deb from this build tree, its file list and fields are read back with dpkg-deb, lintian finds
# no error, the launcher entry and the software-centre metadata validate, and the binary
# unpacked from it runs. A staged `cmake --install` with another prefix names that prefix.
set -uo pipefail
: "${TESSARIN_BUILD_DIR:?build tree of tessarin}"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB -B "$work/cpack" --config "$TESSARIN_BUILD_DIR/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
debs=("$work"/cpack/tessarin_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "FAIL: no tessarin_*.deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# File list: everything under /usr, owned by root, with the binary executable.
dpkg-deb -c "$deb" >"$work/contents"
expected=(
  ./usr/bin/tessarin
  ./usr/share/applications/tessarin.desktop
  ./usr/share/metainfo/io.github.tessarin.Tessarin.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/tessarin.svg
  ./usr/share/doc/tessarin/copyright
  ./usr/share/doc/tessarin/changelog.gz
  ./usr/share/man/man1/tessarin.1.gz
)
sizes=(16 22 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tessarin.png"); done
for path in "${expected[@]}"; do
  grep -qE " ${path//./\\.}\$" "$work/contents" || fail "package lacks $path"
done
awk '{print $6}' "$work/contents" | grep -vE '^\./(usr/.*)?$' && fail "package installs outside /usr"
awk '$2 != "root/root" {print}' "$work/contents" | grep . && fail "files not owned by root"
grep -qE '^-rwxr-xr-x .* \./usr/bin/tessarin$' "$work/contents" || fail "binary is not 0755"

# Fields: shared libraries found by shlibdeps, plus what the program only loads at run time.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6keychain1 libqrencode4 libssl3 qt6-qpa-plugins \
              libqt6svg6 qt6-translations-l10n libsecret-1-0; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ "$recommends" == *gnome-keyring* ]] || fail "no Secret Service provider recommended"
[[ "$recommends" == *tesseract-ocr-chi-sim* ]] || fail "no text recogniser recommended: $recommends"

# lintian: no error and no warning.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
   grep -qE '^[EW]: ' "$work/lintian"; then
  cat "$work/lintian"; fail "lintian found errors or warnings"
fi

# Unpack into a temporary root and look at what a desktop would read.
dpkg-deb -x "$deb" "$work/root"
entry="$work/root/usr/share/applications/tessarin.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate"
grep -qx 'Exec=/usr/bin/tessarin' "$entry" || fail "entry does not start /usr/bin/tessarin: $(grep Exec "$entry")"
grep -qx 'Icon=tessarin' "$entry" || fail "entry icon is not tessarin"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.tessarin.Tessarin.metainfo.xml" \
  >"$work/appstream" 2>&1 || { cat "$work/appstream"; fail "appstreamcli validate"; }
for size in "${sizes[@]}"; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/tessarin.png"
  [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/tessarin" --version)
[[ "$version" =~ ^Tessarin\ ([0-9.]+|dev)$ ]] || fail "unpacked tessarin --version printed '$version'"

# make install's rules: another prefix, staged under DESTDIR, ends up in the entry's Exec.
DESTDIR="$work/stage" cmake --install "$TESSARIN_BUILD_DIR" --prefix /opt/tessarin >/dev/null ||
  fail "cmake --install"
grep -qx 'Exec=/opt/tessarin/bin/tessarin' "$work/stage/opt/tessarin/share/applications/tessarin.desktop" ||
  fail "staged entry does not name the staged prefix"
[ -x "$work/stage/opt/tessarin/bin/tessarin" ] || fail "staged binary missing"

[ "$failures" -eq 0 ] && echo "debian package: all checks passed"
exit $((failures > 0))
