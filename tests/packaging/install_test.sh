#!/usr/bin/env bash
# install_test.sh BUILD_DIR VERSION: installs the build into a temporary prefix, checks the desktop
# entry and the icons, and runs the installed executable.
set -euo pipefail
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/wexan-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

exe=$prefix/bin/wexan-backup
[ -x "$exe" ] || fail "no executable at $exe"
out=$("$exe" --version) || fail "--version failed"
grep -qF "$version" <<<"$out" || fail "--version printed '$out', expected $version"

desktop=$prefix/share/applications/wexan-backup.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=wexan-backup' "$desktop" || fail "desktop entry does not start wexan-backup"
grep -qx 'Icon=wexan-backup' "$desktop" || fail "desktop entry names another icon"
grep -q '^Name\[ja\]=.*ファイルバックアップ' "$desktop" || fail "no Japanese name"
grep -q '^Comment\[ja\]=.*バックアップ' "$desktop" || fail "no Japanese comment"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/wexan-backup.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # A PNG of that size: the IHDR width and height are big-endian 32-bit numbers at bytes 16..23.
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] || fail "icon for ${size}x${size} is ${width}x${height}"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/wexan-backup.svg" ] || fail "no scalable icon"

# The installed copy has no settings file beside it; --settings names one that the user owns.
settings=$prefix/patterns.ini
printf '[1]\nName=Documents\nFrom=/src\nTo=/dst\n' >"$settings"
listed=$("$exe" --list --settings "$settings") || fail "--list failed"
[ "$listed" = $'1\tDocuments' ] || fail "--list printed '$listed'"
echo "installed into $prefix: $out"
