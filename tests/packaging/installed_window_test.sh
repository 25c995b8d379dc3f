#!/usr/bin/env bash
# installed_window_test.sh BUILD_DIR: the installed program as an ordinary user uses it. Installs
# the build into a temporary prefix that the user may not write, saves a pattern through the real
# window (Xvfb, xdotool) as an ordinary user whose home is a temporary folder (nobody when the
# test runs as root, else the user running it), then lists and runs that pattern headless as the
# same user, as a cron job would. The settings file is the one in
# the user's configuration folder, and nothing is written below the prefix.
# A missing tool skips the test (exit 77), and fails it when CI=true.
set -euo pipefail
build=$(cd "$1" && pwd)

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (a check that cannot run is a failure in CI)" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
for tool in Xvfb xdpyinfo xdotool setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

if [ -z "${WEXAN_E2E_IN_XVFB:-}" ]; then
  export WEXAN_E2E_IN_XVFB=1
  # -ac: the program runs as another user, who may connect without this user's X authority.
  exec "$(dirname "$0")/../support/with_x_server.sh" -s "-screen 0 1280x1024x24 -ac" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORMTHEME XDG_CONFIG_HOME || true

work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-installed-XXXXXX")
chmod 755 "$work"
app_pid=
app_log=$work/app.log
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../support/window_driver.sh
. "$(dirname "$0")/../support/window_driver.sh"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
chmod -R go-w "$prefix"
exe=$prefix/bin/wexan-backup
home=$work/home
mkdir -p "$home" "$home/src/sub" "$home/dst"
printf 'alpha' >"$home/src/a.txt"
printf 'beta' >"$home/src/sub/b.txt"
printf 'old' >"$home/dst/surplus.txt"
# The user: nobody when this runs as root (root may write any folder); else the user running it,
# with the installed files made read-only as a system's are.
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  chown -R "$user:$user" "$home"
  as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
else
  user=$(id -u)
  chmod -R a-w "$prefix"
  as=()
fi
touch "$work/installed"

# Runs the installed program as that user with the temporary home.
as_user() {
  "${as[@]}" env HOME="$home" XAUTHORITY=/dev/null XDG_RUNTIME_DIR= "$exe" "$@"
}

settings=$home/.config/wexan-backup/wexan-backup.ini
help=$(as_user --help) || fail "--help failed"
[ "$(tail -n 1 <<<"$help")" = "  この実行で使う設定ファイル: $settings" ] || fail "--help names $(tail -n 1 <<<"$help")"

as_user >"$app_log" 2>&1 &
app_pid=$!
main=$(window '^Wexan File Backup$')
# An ASCII name: xdotool types other characters through a keymap it changes on the fly, which
# can drop one on a busy machine.
add_pattern "$main" Documents "$home/src" "$home/dst" "toggle keep toggle"
exit_program "$main"

[ -f "$settings" ] || fail "no settings file at $settings: $(cat "$app_log")"
[ "$(stat -c %u "$settings")" = "$user" ] || fail "the settings file is not the user's"
written=$(find "$prefix" -newer "$work/installed")
[ -z "$written" ] || fail "written below the prefix: $written"

# The README's recipes: the same settings file without --settings, as cron starts the program.
listed=$(cd / && as_user --list) || fail "--list failed"
[ "$listed" = $'1\tDocuments' ] || fail "--list printed '$listed'"
log=$(cd / && as_user --run --all --on-error=continue --max-delete=500 2>"$work/run.err") ||
  fail "--run --all failed: $(cat "$work/run.err")"
[ "$(cat "$work/run.err")" = 完了しました ] || fail "run messages: $(cat "$work/run.err")"
grep -qx '追加: a.txt' <<<"$log" || fail "run log: $log"
grep -qx '削除: surplus.txt' <<<"$log" || fail "run log: $log"
diff -r "$home/src" "$home/dst" || fail "the destination differs from the source"
echo "installed copy: a pattern saved in the window as an ordinary user runs headless"
