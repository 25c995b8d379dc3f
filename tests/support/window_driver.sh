# Sourced by the end-to-end tests: drives the real program's windows on an X server with xdotool,
# with the keyboard as a user would. Expects $app_pid (the program) and $app_log (its output);
# a test that has no work folder of its own gets one by sourcing it: $work (removed at exit, with
# the program ended if it still runs), $app_pid empty and $app_log in it, and what the program
# and the desktop's services keep (the kept run logs and run states, Qt's settings, the
# accessibility bus's and dconf's files) goes into it too, never into the home folder of whoever
# runs the test: $XDG_STATE_HOME is $work/state, $XDG_CONFIG_HOME $work/config, $XDG_CACHE_HOME
# $work/cache, $XDG_DATA_HOME $work/data.

if [ -z "${work:-}" ]; then
  work=$(mktemp -d)
  app_pid=
  app_log=$work/app.log
  cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
fi

# The program keeps its settings beside the executable, so it runs from a folder of its own:
# copies the executable $1 and its modules (the window's among them) into $work/app.
portable_copy() {
  mkdir -p "$work/app"
  cp "$1" "$work/app/wexan-backup"
  cp "$(dirname "$1")"/wexan-backup-*.so "$work/app/"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The titles of the visible windows, one a line, for a failure's message.
visible_titles() {
  local id
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    printf '%s; ' "$(xdotool getwindowname "$id" 2>/dev/null)"
  done
}

# Waits until a visible window whose title matches $1 exists; prints its id.
window() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended early: $(cat "$app_log")"
    sleep 0.1
  done
  fail "no window titled '$1'"
}

# Waits until no visible window's title matches $1.
gone() {
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window '$1' did not close; open: $(visible_titles)"
}

# Waits until a message box of the program is open over the main window $1: a visible window with
# its title other than it; prints its id. $2 names the box for a failure.
message_box() {
  local id
  for _ in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name '^Wexan File Backup$' 2>/dev/null | grep -v "^$1\$" |
      head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no message box: $2"
}

# True when no message box of the program is open over the main window $1.
no_message_box() {
  [ -z "$(xdotool search --onlyvisible --name '^Wexan File Backup$' 2>/dev/null | grep -v "^$1\$" || true)" ]
}

# Selects row $2 (from 1) of the pattern list of the main window $1: a click on the first row, then
# Down.
select_row() {
  xdotool windowfocus --sync "$1"
  xdotool mousemove --window "$1" 40 52 click 1
  sleep 0.3
  local moves=()
  for _ in $(seq 2 "$2"); do moves+=(Down); done
  [ ${#moves[@]} -eq 0 ] || keys "$1" "${moves[@]}"
}

# Gives window $1 the keyboard and types the keys that follow.
keys() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id"
  sleep 0.2
  xdotool key --delay 80 "$@"
  sleep 0.3
}

type_text() {
  xdotool type --delay 30 "$1"
}

# In the main window $1: パターン(P) > 追加(A)..., name $2, source folder $3 and destination folder
# $4 picked in the folder choosers, for each of the three check boxes "toggle" or "keep" in $5
# (e.g. "toggle keep toggle"), then OK.
add_pattern() {
  local main=$1 name=$2 from=$3 to=$4 switches=$5 dialog chooser
  keys "$main" alt+p a
  dialog=$(window '^パターン設定$')
  xdotool windowfocus --sync "$dialog"
  type_text "$name"
  # Tab to the source folder's 参照 button and open the chooser with Enter (the destination's with
  # Space below).
  keys "$dialog" Tab Tab Return
  chooser=$(window '^コピー元$')
  xdotool windowfocus --sync "$chooser"
  sleep 0.3
  xdotool key ctrl+a
  type_text "$from"
  xdotool key Return
  gone '^コピー元$'
  # The destination folder's 参照 button.
  keys "$dialog" Tab Tab space
  chooser=$(window '^コピー先$')
  xdotool windowfocus --sync "$chooser"
  sleep 0.3
  xdotool key ctrl+a
  type_text "$to"
  xdotool key Return
  gone '^コピー先$'
  # The three check boxes in turn (space toggles one), then Tab to OK, which Enter presses.
  local sequence=() switch
  for switch in $switches; do
    sequence+=(Tab)
    if [ "$switch" = toggle ]; then sequence+=(space); fi
  done
  keys "$dialog" "${sequence[@]}" Tab Return
  gone '^パターン設定$'
}

# ファイル(F) > 終了(X) in the main window $1; waits for the program to end with status 0.
exit_program() {
  keys "$1" alt+f x
  for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after 終了"
  wait "$app_pid" || fail "the program ended with an error: $(cat "$app_log")"
  app_pid=
}
