#!/usr/bin/env bash
# End-to-end smoke test, as a user would do it: starts the real executable on a real X server
# (Xvfb), adds a pattern through the pattern dialog and its folder choosers using the keyboard,
# runs it from the menu, answers the completion message, exits from the menu; then checks the
# destination tree and the settings file beside the executable.
#
# Usage: e2e_smoke_test.sh PATH_TO_WEXAN_BACKUP   (its modules beside it; re-runs itself
# on an X server of its own, with_x_server.sh)
set -euo pipefail

exe=$1
if [ -z "${WEXAN_E2E_IN_XVFB:-}" ]; then
  export WEXAN_E2E_IN_XVFB=1
  exec "$(dirname "$0")/../support/with_x_server.sh" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORMTHEME || true

# shellcheck source=../support/window_driver.sh
. "$(dirname "$0")/../support/window_driver.sh"

mkdir -p "$work/app" "$work/src/sub/deep" "$work/dst"
portable_copy "$exe"
printf 'alpha' >"$work/src/a.txt"
printf 'beta' >"$work/src/sub/b.txt"
printf 'gamma' >"$work/src/sub/deep/c.txt"
printf 'old' >"$work/dst/surplus.txt"

"$work/app/wexan-backup" >"$app_log" 2>&1 &
app_pid=$!

main=$(window '^Wexan File Backup$')

# Check "copy subfolders" and "delete from the destination" (overwriting is on already).
add_pattern "$main" smoke "$work/src" "$work/dst" "toggle keep toggle"

# Click the new pattern's row (the list's first row, below the menu bar) and run it from the
# menu: パターン(P) > 実行(E).
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 40 52 click 1
sleep 0.3
keys "$main" alt+p e
for _ in $(seq 1 100); do
  [ "$(xdotool search --onlyvisible --name '^Wexan File Backup$' | wc -l)" -ge 2 ] && break
  sleep 0.1
done
box=$(xdotool search --onlyvisible --name '^Wexan File Backup$' | grep -v "^$main\$" | head -n 1)
[ -n "$box" ] || fail "no completion message"
# WEXAN_E2E_DEBUG=FILE keeps a picture of the screen at the completion message (ImageMagick).
if [ -n "${WEXAN_E2E_DEBUG:-}" ] && command -v import >/dev/null; then import -window root "$WEXAN_E2E_DEBUG"; fi
keys "$box" Return

exit_program "$main"

# The destination mirrors the source: same files and bytes, the surplus file gone.
diff -r "$work/src" "$work/dst" || fail "the destination differs from the source"

# The settings file beside the executable holds the new pattern as section 1 with its six keys.
expected="[1]
Name=smoke
From=$work/src
To=$work/dst
SubFolder=True
OverWrite=True
FileDelete=True"
actual=$(tr -d '\r' <"$work/app/wexan-backup.ini" | sed '/^$/d')
[ "$actual" = "$expected" ] || fail "settings file:
$actual
expected:
$expected"
echo "e2e smoke test passed"
