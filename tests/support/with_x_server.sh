#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) and ends the server when the command ends,
# whatever ends it. Xvfb picks the display number itself (-displayfd): the first whose lock and
# every listening socket it can take, so that no other server on the machine (another test's, one
# ending at that moment, one whose lock file another /tmp holds) can answer in its place. The
# command starts only once the display has answered a client.
#
# Usage: with_x_server.sh [-s "XVFB ARGUMENTS"] COMMAND [ARGUMENT...]
#   (default arguments: -screen 0 1280x1024x24; the command gets DISPLAY, and its exit status is
#   this script's)
set -euo pipefail

server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = -s ]; then
  server_args=$2
  shift 2
fi
[ $# -gt 0 ] || {
  echo "usage: with_x_server.sh [-s \"XVFB ARGUMENTS\"] COMMAND [ARGUMENT...]" >&2
  exit 2
}

x_dir=$(mktemp -d "${TMPDIR:-/tmp}/wexan-x-XXXXXX")
x_pid=
command_pid=
# Nothing here may fail: a failing command would end the script with its own status.
end_all() {
  if [ -n "$command_pid" ]; then kill "$command_pid" 2>/dev/null || true; fi
  if [ -n "$x_pid" ]; then
    kill "$x_pid" 2>/dev/null || true
    wait "$x_pid" 2>/dev/null || true
  fi
  rm -rf "$x_dir" || true
}
trap end_all EXIT
# A signal (a test's timeout) ends the command and the server too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

x_fail() {
  echo "with_x_server.sh: $*" >&2
  [ -s "$x_dir/xvfb.log" ] && sed 's/^/  Xvfb: /' "$x_dir/xvfb.log" >&2
  exit 1
}

# Xvfb writes the display number to the pipe once it listens, then closes it; a server that
# cannot start closes it without a word.
mkfifo "$x_dir/display"
# shellcheck disable=SC2086  # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$x_dir/display" >"$x_dir/xvfb.log" 2>&1 &
x_pid=$!
number=
read -r -t 60 number <"$x_dir/display" || true
[[ "$number" =~ ^[0-9]+$ ]] || x_fail "Xvfb gave no display number"
export DISPLAY=:$number

# The display answers a client before the command is started.
for _ in $(seq 1 300); do
  xdpyinfo >/dev/null 2>&1 && break
  kill -0 "$x_pid" 2>/dev/null || x_fail "Xvfb on $DISPLAY ended"
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || x_fail "the display $DISPLAY does not answer"

"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
