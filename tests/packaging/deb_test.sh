#!/usr/bin/env bash
# deb_test.sh BUILD_DIR VERSION: builds the Debian package with CPack into a temporary folder (cpack
# building the program and nothing else first), checks its control fields (dependencies and recommendations among them) and contents, runs
# lintian on it, and runs the executable it holds.
# A missing tool skips the test (exit 77), and fails it when CI=true.
set -euo pipefail
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
  [ "${CI:-}" = true ] && fail "$* (a check that cannot run is a failure in CI)"
  echo "SKIP: $*"
  exit 77
}
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

out=$(mktemp -d "${TMPDIR:-/tmp}/wexan-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
# cpack builds what the package holds, saying so, and none of the test programs.
grep -qxF -- '-- Building what the package holds: wexan-backup wexan_package_docs' "$out/cpack.log" ||
  fail "cpack does not say what it builds: $(head -3 "$out/cpack.log")"
built=$(sed -n 's/^\[ *[0-9]*%\] Built target //p' "$out/cpack.log")
grep -qxF wexan-backup <<<"$built" || fail "cpack did not build the program: $built"
grep -E 'test|screenshots|helper' <<<"$built" && fail "cpack built test programs"
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $out"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = wexan-backup ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -qE '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$maintainer" || fail "Maintainer '$maintainer'"
grep -q localhost <<<"$maintainer" && fail "Maintainer on localhost: $maintainer"
description=$(dpkg-deb -f "$deb" Description)
while IFS= read -r line; do
  [ "${#line}" -le 80 ] || fail "description line of ${#line} columns: $line"
done <<<"$description"
# The program speaks English too: the description says so, and does not say Japanese alone.
grep -qF 'English' <<<"$description" || fail "the description does not name English: $description"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 qt6-qpa-plugins qt6-translations-l10n \
  fonts-ipafont-gothic; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
# What the program uses without needing it to start: xdg-open opens the folder of the kept run logs.
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in xdg-utils; do
  tr ',' '\n' <<<"$recommends" | sed 's/^ *//; s/[ (].*//' | grep -qxF "$package" ||
    fail "Recommends lacks $package: $recommends"
done

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/wexan-backup ./usr/share/applications/org.example.wexan.backup.desktop \
  ./usr/share/metainfo/org.example.wexan.backup.metainfo.xml \
  ./usr/share/icons/hicolor/48x48/apps/wexan-backup.png ./usr/share/icons/hicolor/scalable/apps/wexan-backup.svg \
  ./usr/share/man/man1/wexan-backup.1.gz ./usr/share/man/ja/man1/wexan-backup.1.gz \
  ./usr/share/doc/wexan-backup/copyright \
  ./usr/share/doc/wexan-backup/changelog.gz; do
  grep -qF " $path" <<<"$contents" || fail "package lacks $path"
done
# The window and the notifications are modules the executable loads from the package's folder of
# private libraries.
for module in wexan-backup-window.so wexan-backup-notice.so; do
  grep -qE " \./usr/lib/([^/ ]+/)?wexan-backup/$module\$" <<<"$contents" || fail "package lacks the module $module"
done

# lintian: no error and no warning (information and pedantic notes are not shown).
lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 ||
  { cat "$out/lintian.log" >&2; fail "lintian"; }
if grep -E '^(E|W):' "$out/lintian.log"; then fail "lintian reports the lines above"; fi

dpkg-deb -x "$deb" "$out/root"
run=$("$out/root/usr/bin/wexan-backup" --version) || fail "packaged executable failed"
grep -qF "$version" <<<"$run" || fail "packaged --version printed '$run'"
echo "$(basename "$deb"): Depends: $depends; Recommends: $recommends"
