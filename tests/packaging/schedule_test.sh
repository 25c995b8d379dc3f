#!/usr/bin/env bash
# schedule_test.sh BUILD_DIR SOURCE_DIR: the scheduled runs that the README and the manual pages
# give, tried as they are written, for a user whose home has nothing but the settings the window
# saved (no ~/.cache, no ~/.local). Installs the build into a temporary prefix; as that user (nobody
# when the test runs as root) runs each cron line with /bin/sh in the environment cron gives a job,
# once with patterns that complete and once with a pattern whose source is missing, and the
# command of the systemd user service as the service manager starts it; the service and the timer
# pass systemd-analyze verify. The manual pages must hold the README's recipes, character for
# character. A missing tool skips the test (exit 77), and fails it when CI=true.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
  [ "${CI:-}" = true ] && fail "$* (a check that cannot run is a failure in CI)"
  echo "SKIP: $*"
  exit 77
}
for tool in setpriv systemd-analyze; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-schedule-XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
exe=$prefix/bin/wexan-backup
installed=/usr/bin/wexan-backup  # where the recipes name the program: the package's place
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
else
  user=$(id -u)
  chmod -R a-w "$prefix"  # so that the copy counts as installed and uses ~/.config
  as=()
fi
logname=$(id -un "$user" 2>/dev/null || echo "$user")

# The lines of `file` in the first block that starts with a line equal to `open` after the first
# line containing `marker` (a literal string), up to the line equal to `close`.
block_after() {
  awk -v marker="$2" -v first="$3" -v last="$4" '
    state == 0 && index($0, marker) { state = 1; next }
    state == 1 && $0 == first { state = 2; next }
    state == 2 && $0 == last { exit }
    state == 2 { print }' "$1"
}
# A manual page's example text as it reads: roff's escapes of "-" and "\" undone.
unescape() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g'; }

readme=$source_dir/README.md
cron_lines=$(grep -E '^30 2 \* \* \* ' "$readme") || fail "the README has no cron line"
service=$(block_after "$readme" '`~/.config/systemd/user/wexan-backup.service`' '```' '```')
timer=$(block_after "$readme" '`~/.config/systemd/user/wexan-backup.timer`' '```' '```')
monitor_unit=$(block_after "$readme" '`~/.config/systemd/user/wexan-backup-monitor.service`' '```' '```')
[ -n "$service" ] && [ -n "$timer" ] || fail "the README has no systemd service and timer"
[ -n "$monitor_unit" ] || fail "the README has no systemd service of the monitor"
grep -q '/.cache' <<<"$cron_lines" && fail "a cron line writes into ~/.cache: $cron_lines"

pages=$(find "$prefix/share/man" -name wexan-backup.1.gz | sort)
[ -n "$pages" ] || fail "no manual page installed"
for page in $pages; do
  text=$(gzip -dc "$page")
  page_cron=$(grep -E '^30 2 \* \* \* ' <<<"$text" | unescape)
  [ "$page_cron" = "$cron_lines" ] || fail "${page#"$prefix"/}: cron lines differ from the README's:
$page_cron"
  page_service=$(block_after <(cat <<<"$text") 'wexan\-backup.service' .EX .EE | unescape)
  page_timer=$(block_after <(cat <<<"$text") 'wexan\-backup.timer' .EX .EE | unescape)
  [ "$page_service" = "$service" ] || fail "${page#"$prefix"/}: the service differs from the README's:
$page_service"
  [ "$page_timer" = "$timer" ] || fail "${page#"$prefix"/}: the timer differs from the README's:
$page_timer"
  page_monitor=$(block_after <(cat <<<"$text") 'wexan\-backup\-monitor.service' .EX .EE | unescape)
  [ "$page_monitor" = "$monitor_unit" ] || fail "${page#"$prefix"/}: the monitor's service differs from the README's:
$page_monitor"
done

# A fresh home for `name`: the settings file the window saves (patterns `patterns`, in INI form,
# "@" standing for the home), a source tree and an empty destination, all the user's.
fresh_home() {
  local home=$work/$1
  mkdir -p "$home/.config/wexan-backup" "$home/src/sub" "$home/dst"
  printf 'alpha' >"$home/src/a.txt"
  printf 'beta' >"$home/src/sub/b.txt"
  sed "s|@|$home|g" <<<"$2" >"$home/.config/wexan-backup/wexan-backup.ini"
  [ "$(id -u)" -eq 0 ] && chown -R "$user:$user" "$home"
  echo "$home"
}
completing='[1]
Name=Documents
From=@/src
To=@/dst
SubFolder=True
OverWrite=True
FileDelete=True'
# A pattern whose source is missing (an unplugged drive): skipped, the run ends with status 4.
skipping="$completing
[2]
Name=Photos
From=@/missing
To=@/dst2"

# Runs `command` as the user in `home`, as cron runs a job: /bin/sh -c in the home folder, with
# only HOME, LOGNAME, SHELL and PATH set. Prints what cron would mail, then the exit status.
as_cron() {
  local home=$1 command=$2
  (cd "$home" && "${as[@]}" env -i HOME="$home" LOGNAME="$logname" SHELL=/bin/sh PATH=/usr/bin:/bin \
    /bin/sh -c "$command" </dev/null 2>&1) && echo "status 0" || echo "status $?"
}

# The kept run log of today in `home`, made by the program itself.
kept_log() { cat "$1"/.local/state/wexan-backup/log/*.log 2>/dev/null || true; }

n=0
while IFS= read -r line; do
  n=$((n + 1))
  command=$(cut -d' ' -f6- <<<"$line")
  command=${command//"$installed"/"$exe"}

  home=$(fresh_home "cron$n-complete" "$completing")
  mail=$(as_cron "$home" "$command")
  [ "$(tail -n 1 <<<"$mail")" = "status 0" ] || fail "cron line $n: $mail"
  [ "$(sed '$d' <<<"$mail")" = "" ] || fail "cron line $n mails a run that completed: $mail"
  diff -r "$home/src" "$home/dst" || fail "cron line $n: the destination differs from the source"
  kept_log "$home" | grep -q '完了しました' || fail "cron line $n: no kept run log"
  if grep -q 'cron.log' <<<"$command"; then
    grep -qx '完了しました' "$home/.local/state/wexan-backup/cron.log" || fail "cron line $n: no log of its own"
  fi

  # A failure is told: in what cron mails, or in the log file the line names.
  home=$(fresh_home "cron$n-skip" "$skipping")
  mail=$(as_cron "$home" "$command")
  told=$mail$(cat "$home/.local/state/wexan-backup/cron.log" 2>/dev/null || true)
  grep -qE 'exit status 4|missing が存在しません' <<<"$told" || fail "cron line $n does not tell of the skipped pattern: $told"
  kept_log "$home" | grep -q 'missing が存在しません' || fail "cron line $n: the kept run log lacks the skip"
done <<<"$cron_lines"
[ "$n" -ge 1 ] || fail "no cron line tried"

# The systemd user units: valid, with the program where the recipe names it.
units=$work/units
mkdir -p "$units"
printf '%s\n' "${service//"$installed"/"$exe"}" >"$units/wexan-backup.service"
printf '%s\n' "$timer" >"$units/wexan-backup.timer"
runtime=$(mktemp -d "$work/runtime-XXXXXX")
verify=$(cd "$units" && XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify \
  ./wexan-backup.service ./wexan-backup.timer 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify reports: $verify"
# The service's command as the user's service manager starts it: no shell, the home set.
exec_start=$(sed -n 's/^ExecStart=//p' "$units/wexan-backup.service")
read -r -a argv <<<"$exec_start"
home=$(fresh_home systemd "$completing")
out=$(cd / && "${as[@]}" env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin "${argv[@]}" </dev/null 2>&1) ||
  fail "ExecStart failed: $out"
diff -r "$home/src" "$home/dst" || fail "ExecStart: the destination differs from the source"
kept_log "$home" | grep -q '完了しました' || fail "ExecStart: no kept run log"

# The monitor, as the monitor's service starts it and as the window's autostart entry starts it
# (the command the README names), for a fresh home whose pattern runs at login: it runs the
# pattern at once and stops cleanly on SIGTERM.
printf '%s\n' "${monitor_unit//"$installed"/"$exe"}" >"$units/wexan-backup-monitor.service"
verify=$(cd "$units" && XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify ./wexan-backup-monitor.service 2>&1) ||
  fail "systemd-analyze verify of the monitor's service: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify reports on the monitor's service: $verify"
monitor_start=$(sed -n 's/^ExecStart=//p' "$units/wexan-backup-monitor.service")
at_login="$completing
Schedule=login"
try_monitor() {
  local name=$1
  shift
  local home
  home=$(fresh_home "$name" "$at_login")
  (cd / && exec "${as[@]}" env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin "$@" </dev/null \
    >"$work/$name.out" 2>&1) &
  local pid=$! waited=0
  until diff -r "$home/src" "$home/dst" >/dev/null 2>&1 && grep -q 'LastResult=completed' "$home"/.local/state/wexan-backup/runs-*.ini 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || { kill "$pid"; fail "$name: the monitor did not run the pattern: $(cat "$work/$name.out")"; }
  done
  pkill -TERM -P "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name: the monitor ended with status $status: $(cat "$work/$name.out")"
  grep -q 'シグナル SIGTERM を受けたため、監視を終わります' "$work/$name.out" || fail "$name: no clean stop: $(cat "$work/$name.out")"
}
read -r -a argv <<<"$monitor_start"
try_monitor monitor-service "${argv[@]}"
try_monitor monitor-autostart "$exe" --monitor --at-login --settings "$work/monitor-autostart/.config/wexan-backup/wexan-backup.ini"
echo "scheduled runs: $n cron lines, the systemd user service and the monitor work on a fresh home"
