#!/usr/bin/env bash
# sanitize.sh [address|thread]...: builds every target, test programs included, with the sanitizers
# and runs the whole test suite on that build; both kinds when none is named.
#   address  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, in build-address/
#   thread   ThreadSanitizer, in build-thread/
# A fault found ends the program that met it (no recovery), so the test that ran it fails. What the
# sanitizers report of code outside the project (Qt, GLib, D-Bus, which are not built with them) is
# suppressed by the files in scripts/sanitizers/, each entry with its reason; every program of the
# build holds them and the sanitizers' settings (Sanitizers.cmake). Not part of CI (each kind
# builds everything again, about 3 minutes on 5 cores, then runs the suite in about a minute):
# run it before a change of threads, signals or memory lands.
# WEXAN_JOBS sets how many compilers and tests run at once (default: the cores). Exit status 0 when
# every test passed on every build asked for.
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)
jobs=${WEXAN_JOBS:-$(nproc)}

./scripts/setup.sh --packages

status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address) flags=address,undefined ;;
    thread) flags=thread ;;
    *)
      echo "usage: $0 [address|thread]..." >&2
      exit 2
      ;;
  esac
  build=build-$kind
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXAN_SANITIZE="$flags"
  cmake --build "$build" --parallel "$jobs"
  echo "== $kind: the whole suite on $build"
  (cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 1800) || status=1
done
exit $status
