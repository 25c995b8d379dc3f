# shellcheck shell=bash disable=SC2154
# What the benchmark scripts share; sourced by them (from the repository's top folder, with
# `repo` set to it), not run.

# log TEXT...: a line with the time on standard error.
log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# median N...: the median of the numbers given (the mean of the middle two for an even count).
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench_folder DIR: sets `build` to the build folder DIR, taken from the repository's top folder
# when relative.
bench_folder() {
  build=$1
  case "$build" in /*) ;; *) build="$repo/$build" ;; esac
}

# bench_compile TARGET...: configures `build` as a Release build with the benchmarks and builds
# the targets given.
bench_compile() {
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWEXAN_BUILD_BENCH=ON -DWEXAN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --parallel 4 --target "$@" >/dev/null
}

# bench_work NAME: unless `work` is set already, makes it a new temporary folder, removed when the
# script ends; the runs measured keep their run logs and run states in it (bench_state_in_work).
bench_work() {
  if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
  fi
  bench_state_in_work
}

# bench_state_in_work: the program's kept run logs and the patterns' run states go into the work
# folder `work` (XDG_STATE_HOME), never into the home folder of whoever measures: a run of 100,000
# files keeps as many lines.
bench_state_in_work() { export XDG_STATE_HOME="$work/state"; }
