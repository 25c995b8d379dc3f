#!/usr/bin/env bash
# What a screen reader gets, read over AT-SPI as an assistive technology reads it: the real
# program on a real X server (Xvfb) in a session bus of its own with the accessibility bus, a
# pattern run from the keyboard, then its main window's tree and the dialogs' read with pyatspi:
# the pattern list, the run log with its rows, the status line (named with what it shows during a
# run), the progress bar, the summary, and the boxes and buttons of the pattern dialog and of
# 詳細設定, each with its name.
#
# Usage: atspi_test.sh PATH_TO_WEXAN_BACKUP   (re-runs itself on an X server of its own,
# with_x_server.sh, in a session bus of its own)
set -euo pipefail

exe=$1
if [ -z "${WEXAN_E2E_IN_XVFB:-}" ]; then
  export WEXAN_E2E_IN_XVFB=1
  exec "$(dirname "$0")/../support/with_x_server.sh" dbus-run-session -- "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset QT_QPA_PLATFORMTHEME LANGUAGE || true
probe=$(dirname "$0")/atspi_probe.py

# shellcheck source=../support/window_driver.sh
. "$(dirname "$0")/../support/window_driver.sh"
# The session bus starts the accessibility bus (and it dconf) when the program first asks for it,
# in the bus's own environment: their files go into the work folder too.
dbus-update-activation-environment XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

mkdir -p "$work/app" "$work/src/sub" "$work/dst" "$work/src-x/x" "$work/dst-x"
portable_copy "$exe"
printf 'alpha' >"$work/src/a.txt"
printf 'beta' >"$work/src/sub/b.txt"
# A file stands where the source has the folder x: the copy into it fails and asks.
printf '1' >"$work/src-x/x/1.txt"
printf 'a file' >"$work/dst-x/x"
cat >"$work/app/wexan-backup.ini" <<INI
[1]
Name=smoke
From=$work/src
To=$work/dst
SubFolder=True
OverWrite=True
FileDelete=True
[2]
Name=failing
From=$work/src-x
To=$work/dst-x
SubFolder=True
OverWrite=True
FileDelete=False
INI

"$work/app/wexan-backup" >"$app_log" 2>&1 &
app_pid=$!
main=$(window '^Wexan File Backup$')
xdotool windowfocus --sync "$main"
xdotool mousemove --window "$main" 40 52 click 1
sleep 0.3
keys "$main" alt+p e
for _ in $(seq 1 100); do
  box=$(xdotool search --onlyvisible --name '^Wexan File Backup$' | grep -v "^$main\$" | head -n 1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no completion message"
keys "$box" Return

tree=$("$probe" wexan-backup) || fail "no accessible tree: $tree"
has() { grep -qP -- "$1" <<<"$tree" || fail "$2 not found in:
$tree"; }
has '^\s*list\tパターンリスト\t.' "the pattern list by name, with a description"
has '^\s*list item\tsmoke\t' "the pattern's row"
has '^\s*list\t実行ログ\t.' "the run log by name, with a description"
has '^\s*list item\t◆◆◆ smoke ◆◆◆ Start : ' "the run log's start line"
has '^\s*list item\t追加: a\.txt\t' "the run log's line of a copy"
has '^\s*list item\t追加: sub/b\.txt\t' "the run log's line of the other copy"
has '^\s*list item\t◆◆◆ smoke ◆◆◆ End : ' "the run log's end line"
has '^\s*label\t状態\t' "the status line by name"
has '^\s*progress bar\tコピーの進み具合\t' "the progress bar by name"
has '^\s*label\t最後のパターンの要約\t失敗 0 件、コピー 2 件 ' "the summary by name, whole in its description"
has '^\s*label\t状態\t$' "the empty status line by its name alone"
has '^\s*progress bar\tコピーの進み具合\t$' "the progress bar without the ended copies' progress"

# The status line during a run, named with what it shows: the run of "failing" waits at its
# question.
select_row "$main" 2
keys "$main" alt+p e
question=$(message_box "$main" "no failure question")
tree=$("$probe" wexan-backup) || fail "no accessible tree: $tree"
has '^\s*label\t状態: [0-9]+/[0-9]+\t' "the status line named with the count it shows"
keys "$question" alt+y
keys "$(message_box "$main" "no failure summary")" Return
keys "$(message_box "$main" "no completion")" Return

# The pattern dialog's name box, folder boxes and their buttons: パターン(P) > 追加(A)...; Escape
# closes it.
keys "$main" alt+p a
dialog=$(window '^パターン設定$')
tree=$("$probe" wexan-backup) || fail "no accessible tree: $tree"
has '^\s*text\t名称\t' "the name box by name"
has '^\s*text\tコピー元フォルダ\t.' "the source folder box by name"
has '^\s*push button\tコピー元フォルダを参照\t' "the source folder's button by what it chooses"
has '^\s*text\tコピー先フォルダ\t.' "the destination folder box by name"
has '^\s*push button\tコピー先フォルダを参照\t' "the destination folder's button by what it chooses"
keys "$dialog" Escape
gone '^パターン設定$'

# 詳細設定 of the selected pattern: its boxes and buttons by name; Escape closes it.
keys "$main" alt+p s
dialog=$(window '^詳細設定$')
tree=$("$probe" wexan-backup) || fail "no accessible tree: $tree"
has '^\s*text\t除外するパターン\t1行に1つ$' "the exclusions by name"
has '^\s*spin button\t保存日数\t日（0 はすべて保存）$' "the days kept by name"
has '^\s*push button\t履歴フォルダを参照\t' "the history folder's button by what it chooses"
keys "$dialog" Escape
gone '^詳細設定$'

exit_program "$main"
echo "AT-SPI test passed"
