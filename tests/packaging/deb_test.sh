#!/usr/bin/env bash
# deb_test.sh BUILD_DIR VERSION: builds the Debian package with CPack into a temporary folder,
# checks its control fields and contents, and runs the executable it holds.
set -euo pipefail
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (Debian: dpkg-dev)"; exit 77; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/wexan-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $out"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = wexan-backup ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 qt6-qpa-plugins qt6-translations-l10n \
  fonts-ipafont-gothic; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/wexan-backup ./usr/share/applications/wexan-backup.desktop \
  ./usr/share/icons/hicolor/48x48/apps/wexan-backup.png ./usr/share/icons/hicolor/scalable/apps/wexan-backup.svg; do
  grep -qF " $path" <<<"$contents" || fail "package lacks $path"
done

dpkg-deb -x "$deb" "$out/root"
run=$("$out/root/usr/bin/wexan-backup" --version) || fail "packaged executable failed"
grep -qF "$version" <<<"$run" || fail "packaged --version printed '$run'"
echo "$(basename "$deb"): Depends: $depends"
