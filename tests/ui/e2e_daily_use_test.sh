#!/usr/bin/env bash
# End-to-end test of what daily use asks of the window, on a real X server (Xvfb) with the real
# executable driven by the keyboard: a run started with 実行 and stopped with Esc (the Pattern
# menu's stop), the window left open; a preview that changes nothing; a run whose copies fail,
# answered Yes, with the warning of what failed before 完了しました; and a restore from the history,
# of the tree as it was before the second of two runs. What each did is read from the kept run log
# and the trees.
#
# Usage: e2e_daily_use_test.sh PATH_TO_WEXAN_BACKUP   (its modules beside it; re-runs itself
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
journal() { cat "$XDG_STATE_HOME"/wexan-backup/log/*.log 2>/dev/null || true; }

# A portable copy with its settings beside it: three patterns.
mkdir -p "$work/app" "$work/many" "$work/dst-many" "$work/src" "$work/dst" "$work/src-x/x" "$work/src-x/y" \
  "$work/dst-x"
portable_copy "$exe"
# Many files in many folders: a run long enough to be stopped.
for d in $(seq 100 299); do
  mkdir "$work/many/$d"
  head -c 2000000 /dev/zero | split -b 20000 - "$work/many/$d/f"
done
printf 'alpha' >"$work/src/a.txt"
printf 'old' >"$work/dst/surplus.txt"
# Files stand where the source has the folders x and y: two copies fail.
printf '1' >"$work/src-x/x/1.txt"
printf '2' >"$work/src-x/y/2.txt"
printf 'a file' >"$work/dst-x/x"
printf 'a file' >"$work/dst-x/y"
cat >"$work/app/wexan-backup.ini" <<INI
[1]
Name=many
From=$work/many
To=$work/dst-many
SubFolder=True
OverWrite=True
FileDelete=True
[2]
Name=preview
From=$work/src
To=$work/dst
SubFolder=True
OverWrite=True
FileDelete=True
[3]
Name=failing
From=$work/src-x
To=$work/dst-x
SubFolder=True
OverWrite=True
FileDelete=False
[4]
Name=history
From=$work/src-h
To=$work/dst-h
SubFolder=True
OverWrite=True
FileDelete=True
HistoryFolder=$work/history
INI

# Two runs of "history" from the command line, the destination kept as it was before the second.
mkdir -p "$work/src-h/sub" "$work/dst-h"
printf 'first a' >"$work/src-h/a.txt"
printf 'first b' >"$work/src-h/sub/b.txt"
"$work/app/wexan-backup" --run 4 >/dev/null 2>&1 || fail "the first run of history failed"
cp -a "$work/dst-h" "$work/before-second"
sleep 1.1
printf 'second a' >"$work/src-h/a.txt"
rm "$work/src-h/sub/b.txt"
printf 'new c' >"$work/src-h/c.txt"
"$work/app/wexan-backup" --run 4 >/dev/null 2>&1 || fail "the second run of history failed"

"$work/app/wexan-backup" >"$app_log" 2>&1 &
app_pid=$!
main=$(window '^Wexan File Backup$')

box() { message_box "$main" "$1"; }
no_box() { no_message_box "$main"; }

# 1. Run "many" with 実行 and stop it with Esc: no completion, the window stays. Both keys are put
# in the program's queue while it is held, so that however late this script comes on a busy
# machine, the run meets the Esc before it can copy everything.
completions() { journal | grep -c "完了しました → OK" || true; }
before=$(completions)
select_row "$main" 1
keys "$main" Tab Tab Tab Tab
kill -STOP "$app_pid"
xdotool key --delay 80 space Escape
kill -CONT "$app_pid"
# The run has ended once nothing more arrives.
copied=-1
for _ in $(seq 1 40); do
  sleep 0.5
  now=$(find "$work/dst-many" -type f | wc -l)
  [ "$now" -eq "$copied" ] && break
  copied=$now
done
journal | grep -q "◆◆◆ many ◆◆◆ Start" || fail "実行 did not start the run"
[ "$copied" -lt 20000 ] || fail "the stop did not stop the run: $copied files copied"
no_box || fail "a message box after the stop"
kill -0 "$app_pid" || fail "the program ended with the stop"
journal | grep -q "◆◆◆ many ◆◆◆ End" && fail "the stopped pattern ended"
[ "$(completions)" -eq "$before" ] || fail "the stopped run was called complete"

# 2. Preview "preview" from the menu: its log is marked, nothing changes.
select_row "$main" 2
keys "$main" alt+p v
keys "$(box 'the preview did not complete')" Return
[ -f "$work/dst/surplus.txt" ] || fail "the preview deleted a file"
[ -e "$work/dst/a.txt" ] && fail "the preview copied a file"
journal | grep -q "プレビュー: 何も変更せずに、実行したときのログを表示します" || fail "no preview mark at the start"
journal | grep -q "プレビューを終わりました: 何も変更していません" || fail "no preview mark at the end"
journal | grep -q "追加: a.txt" || fail "the preview does not show the copy"

# 3. Run "failing": two questions answered Yes (Alt+Y), then the warning of what failed, then
# 完了しました.
select_row "$main" 3
keys "$main" alt+p e
keys "$(box 'no first failure question')" alt+y
keys "$(box 'no second failure question')" alt+y
keys "$(box 'no failure summary')" Return
keys "$(box 'no completion')" Return
log=$(journal)
grep -q "コピーできませんでした: x/1.txt" <<<"$log" || fail "no line for the failed copy of x/1.txt"
grep -q "コピーできませんでした: y/2.txt" <<<"$log" || fail "no line for the failed copy of y/2.txt"
grep -q "\[メッセージ\] 次の項目は失敗しました (コピー 2 件) / コピーできませんでした: x/1.txt / コピーできませんでした: y/2.txt → OK" <<<"$log" ||
  fail "no warning of what failed: $log"
grep -q "失敗 2 件、コピー 0 件 (0 バイト)、削除 0 件、履歴へ移動 0 件、所要時間 " <<<"$log" || fail "no summary: $log"
[ "$(completions)" -eq $((before + 2)) ] || fail "completion messages: $log"

# 4. 履歴から復元 for "history": the latest run's point in time, every file, the target the dialog
# proposes beside the destination; then the tree there is the destination before the second run.
select_row "$main" 4
keys "$main" alt+p r
dialog=$(window '^履歴から復元$')
# Its 復元 button, in its place at the dialog's lower right.
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool mousemove --window "$dialog" 463 404 click 1
done_box=
for _ in $(seq 1 100); do
  done_box=$(xdotool search --onlyvisible --name '^履歴から復元$' 2>/dev/null | grep -v "^$dialog\$" | head -n 1 || true)
  [ -n "$done_box" ] && break
  sleep 0.1
done
[ -n "$done_box" ] || fail "no message after 復元: $(visible_titles)"
keys "$done_box" Return
gone '^履歴から復元$'
restored=$(find "$work" -maxdepth 1 -name 'dst-h-復元-*' | head -n 1)
[ -n "$restored" ] || fail "nothing restored beside the destination: $(ls "$work")"
diff -r "$work/before-second" "$restored" || fail "the restored tree is not the destination before the second run"
[ "$(stat -c %Y "$restored/sub/b.txt")" = "$(stat -c %Y "$work/before-second/sub/b.txt")" ] || fail "a restored file lost its time"
[ "$(cat "$work/dst-h/a.txt")" = "second a" ] || fail "the restore changed the destination"

exit_program "$main"
echo "e2e daily use test passed"
