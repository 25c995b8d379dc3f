#!/usr/bin/env bash
# install_test.sh BUILD_DIR VERSION: installs the build into a temporary prefix, checks the desktop
# entry, the AppStream entry, the manual pages and the icons (with Debian's validators), and runs
# the installed executable. A missing validator skips the test (exit 77), and fails it when CI=true.
set -euo pipefail
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
  [ "${CI:-}" = true ] && fail "$* (a check that cannot run is a failure in CI)"
  echo "SKIP: $*"
  exit 77
}
for tool in desktop-file-validate appstreamcli man lexgrog python3; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/wexan-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

exe=$prefix/bin/wexan-backup
[ -x "$exe" ] || fail "no executable at $exe"
out=$("$exe" --version) || fail "--version failed"
grep -qF "$version" <<<"$out" || fail "--version printed '$out', expected $version"

# The AppStream entry: valid (pedantic notes included) alone and with the installed tree, with the
# Japanese name and summary, the screenshots, this version, and the desktop entry as launchable.
metainfos=("$prefix"/share/metainfo/*.metainfo.xml)
[ ${#metainfos[@]} -eq 1 ] && [ -f "${metainfos[0]}" ] || fail "expected one AppStream entry in share/metainfo"
metainfo=${metainfos[0]}
for check in "validate --pedantic --no-net $metainfo" "validate-tree --pedantic --no-net $prefix"; do
  # shellcheck disable=SC2086 # the words of the check
  notes=$(appstreamcli $check 2>&1) || fail "appstreamcli $check: $notes"
  if grep -qE '^ *[EWIP]: ' <<<"$notes"; then fail "appstreamcli $check notes: $notes"; fi
done
id=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "the AppStream entry's file is not named $id"
grep -qF '<name xml:lang="ja">Wexan ファイルバックアップ</name>' "$metainfo" || fail "no Japanese name"
grep -q '<summary xml:lang="ja">.*バックアップ' "$metainfo" || fail "no Japanese summary"
grep -q 'in Japanese, or in English' "$metainfo" || fail "the description does not say the program speaks English too"
[ "$(grep -c '<screenshot[ >]' "$metainfo")" -ge 1 ] || fail "no screenshot"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "no release $version"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the launchable is not the desktop entry $id.desktop"

# The desktop entry: the only one, named by the AppStream id, valid, starting the program.
entries=$(cd "$prefix/share/applications" && ls)
[ "$entries" = "$id.desktop" ] || fail "desktop entries: $entries (expected $id.desktop alone)"
desktop=$prefix/share/applications/$id.desktop
grep -qx 'Exec=wexan-backup' "$desktop" || fail "desktop entry does not start wexan-backup"
grep -qx 'Icon=wexan-backup' "$desktop" || fail "desktop entry names another icon"
grep -q '^Name\[ja\]=.*ファイルバックアップ' "$desktop" || fail "no Japanese name"
grep -q '^Comment\[ja\]=.*バックアップ' "$desktop" || fail "no Japanese comment"
notes=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $notes"
[ -z "$notes" ] || fail "desktop-file-validate notes: $notes"

# The manual pages, English in man1 and Japanese in ja/man1: compressed, set without a warning,
# named for whatis, covering every flag, and the one a translation of the other (the same
# sections and the same options and commands).
render() { LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null; }
options_of() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
declare -A own_words=([man1]="EXIT STATUS" [ja/man1]="終了ステータス")
for dir in man1 ja/man1; do
  page=$prefix/share/man/$dir/wexan-backup.1.gz
  [ -f "$page" ] || fail "no manual page in $dir"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man reports on $dir: $warnings"
  text=$(render "$page")
  lexgrog "$page" | grep -qF 'wexan-backup - ' || fail "whatis cannot read the NAME section in $dir"
  for word in --list --run --all --on-error --settings --dry-run --max-delete --quiet --jobs --history \
    --restore --before --to --schedule --monitor --at-login --help --version -h wexan-backup.ini '\x0a' パターン設定 "${own_words[$dir]}"; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page in $dir does not mention $word"
  done
done
english=$prefix/share/man/man1/wexan-backup.1.gz
japanese=$prefix/share/man/ja/man1/wexan-backup.1.gz
[ "$(gzip -dc "$english" | grep -c '^\.SH ')" = "$(gzip -dc "$japanese" | grep -c '^\.SH ')" ] ||
  fail "the English and the Japanese manual page have different sections"
only=$(diff <(render "$english" | options_of) <(render "$japanese" | options_of)) ||
  fail "options in one manual page only (< English, > Japanese): $only"
# Each menu and menu item of the window is named in the Japanese page as the window shows it, and
# in the English page as the English window shows it too (from the translation, the access key's
# & left out); blanks and line breaks do not count.
translation=$(dirname "$0")/../../resources/translations/wexan-backup_en.ts
english_words=$(render "$english" | tr -d '[:space:]')
japanese_words=$(render "$japanese" | tr -d '[:space:]')
menu_items=$(python3 - "$translation" <<'PY'
import sys
import xml.etree.ElementTree as ET
for context in ET.parse(sys.argv[1]).getroot().iter("context"):
    if context.findtext("name") != "MainForm":
        continue
    for message in context.iter("message"):
        source = message.findtext("source") or ""
        if "(&" in source:
            print(source.replace("&", "") + "\t" + (message.findtext("translation") or "").replace("&", ""))
PY
)
[ -n "$menu_items" ] || fail "no menu items in $translation"
while IFS=$'\t' read -r japanese_name english_name; do
  grep -qF -- "${japanese_name//[[:space:]]/}" <<<"$japanese_words" ||
    fail "the Japanese manual page does not name $japanese_name"
  grep -qF -- "${japanese_name//[[:space:]]/}" <<<"$english_words" ||
    fail "the English manual page does not name $japanese_name"
  grep -qF -- "${english_name//[[:space:]]/}" <<<"$english_words" ||
    fail "the English manual page does not name $english_name ($japanese_name)"
done <<<"$menu_items"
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
