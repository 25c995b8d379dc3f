#!/usr/bin/env bash
# leftovers_test.sh LEFTOVERS_PY RUN_TESTS APP_TESTS E2E_TEST WEXAN_BACKUP: a test killed midway
# (SIGKILL, as ctest ends one past its timeout) leaves nothing behind once leftovers.py has cleaned
# up after it. Three tests of the suite, each killed while it holds what it started: one with an
# sshd of its own and an sshfs mount from it, one with loop devices and file systems mounted from
# them, and the end-to-end test of the window, whose Xvfb and wexan-backup go on running. Each runs
# with a temporary folder of its own, which leftovers.py is then given. Needs root (the mounts),
# as the tests it kills do.
set -euo pipefail
leftovers=$1
run_tests=$2
app_tests=$3
e2e_test=$4
program=$5
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "the tests killed here need root"

root=$(mktemp -d "${TMPDIR:-/tmp}/wexan-killed-XXXXXX")
log=$(mktemp "${TMPDIR:-/tmp}/wexan-killed-log-XXXXXX")
test_pid=
cleanup() {
  [ -n "$test_pid" ] && kill -KILL "$test_pid" 2>/dev/null
  python3 "$leftovers" after "$root" >/dev/null 2>&1 || true
  rm -rf --one-file-system "$root" "$log"
}
trap cleanup EXIT

# What still names $root: its entries, mount points below it, loop devices whose file lies below
# it, and processes whose command line or environment names it; one a line.
left_behind() {
  local point file pid name
  for name in $(ls -A "$root"); do
    [ "$name" = .runs ] || echo "entry $root/$name"
  done
  while read -r _ _ _ _ point _; do
    case "$point" in "$root"/*) echo "mount $point" ;; esac
  done </proc/self/mountinfo
  for file in /sys/block/loop*/loop/backing_file; do
    [ -e "$file" ] || continue
    case "$(cat "$file")" in "$root"/*) echo "loop device ${file#/sys/block/}" ;; esac
  done
  local environ cmdline
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    [ "$pid" = $$ ] && continue
    # Matched here, not by a program given $root, which would name it itself.
    environ=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ") || continue
    cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    if [[ $'\n'$environ$'\n' == *$'\n'"TMPDIR=$root"$'\n'* || $cmdline == *"$root/"* ]]; then
      echo "process $pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    fi
  done
}

# What each test is killed holding, looked for quickly while it runs.
holds_sshfs_mount() { grep -q " $root/[^ ]* .* - fuse.sshfs " /proc/self/mountinfo; }
holds_loop_device() {
  local file
  for file in /sys/block/loop*/loop/backing_file; do
    [ -e "$file" ] && [[ $(cat "$file") == "$root"/* ]] && return 0
  done
  return 1
}
holds_running_program() {
  local pid
  for pid in $(pgrep -x wexan-backup); do
    [[ $'\n'$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ")$'\n' == *$'\n'"TMPDIR=$root"$'\n'* ]] && return 0
  done
  return 1
}

# kill_midway WHAT HOLDS COMMAND...: runs COMMAND with $root as its temporary folder, kills it
# once the function HOLDS says it holds what it is to be killed with, then has leftovers.py clean
# up after it, and checks that nothing is left.
kill_midway() {
  local what=$1 holds=$2 held=false
  shift 2
  TMPDIR=$root "$@" >"$log" 2>&1 &
  test_pid=$!
  for _ in $(seq 1 6000); do
    if "$holds"; then
      held=true
      break
    fi
    kill -0 "$test_pid" 2>/dev/null || fail "$what: the test ended before it held it: $(cat "$log")"
    sleep 0.01
  done
  $held || fail "$what: the test never held it"
  kill -KILL "$test_pid"
  wait "$test_pid" 2>/dev/null || true
  test_pid=
  # WHAT begins with the kind left_behind gives what the test holds.
  local left
  left=$(left_behind)
  [[ $'\n'$left == *$'\n'"${what%% *} "* ]] || fail "$what: the killed test did not leave it: $left"
  python3 "$leftovers" after "$root" || fail "$what: leftovers.py failed"
  left=$(left_behind)
  [ -z "$left" ] || fail "$what: left behind after the clean-up: $left"
  echo "ok: $what"
}

kill_midway "mount of sshfs and its sshd" holds_sshfs_mount \
  "$run_tests" --gtest_filter=NetworkCopiesTest.OnEveryNumberOfThreadsTheTreeIsRsyncsAndTheLogThatOfOneThread
kill_midway "loop devices and their mounts" holds_loop_device \
  "$app_tests" --gtest_filter=OnDiskTest.EveryCopyOfACompletedFirstMirrorIsOnTheDiskTheMomentTheRunEnds
kill_midway "process wexan-backup of the window, and its Xvfb" holds_running_program \
  bash "$e2e_test" "$program"
