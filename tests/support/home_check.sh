#!/usr/bin/env bash
# The home folder (HOME) that every test of a build runs with: a folder of the build's own, into
# which no test may write. A test keeps what it writes (kept run logs, run states, a toolkit's
# settings, a desktop service's cache) in its own temporary folder or in the build tree, by naming
# its XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME; what it would write into
# HOME lands, when it is run by hand, in the home folder of whoever runs it.
#
# Usage: home_check.sh before|after HOME
#   before: makes HOME an empty, read-only folder (ctest runs it before the first test of a run);
#   after:  fails naming every entry that appeared in HOME, and empties it for the next run (ctest
#           runs it after the last test).
set -euo pipefail

when=${1:?usage: home_check.sh before|after HOME}
home=${2:?usage: home_check.sh before|after HOME}

empty() {
  chmod -R u+w "$home"
  find "$home" -mindepth 1 -delete
  chmod 555 "$home"
}

case $when in
  before)
    mkdir -p "$home"
    empty
    ;;
  after)
    [ -d "$home" ] || {
      echo "FAIL: the tests' home folder $home is gone" >&2
      exit 1
    }
    found=$(cd "$home" && find . -mindepth 1 | sort)
    if [ -n "$found" ]; then
      printf 'FAIL: tests wrote into their home folder %s (run by hand, into the home of whoever runs them):\n' \
        "$home" >&2
      sed 's|^\./|  |' <<<"$found" >&2
      empty
      exit 1
    fi
    ;;
  *)
    echo "usage: home_check.sh before|after HOME" >&2
    exit 2
    ;;
esac
