#!/usr/bin/env bash
# The start-up benchmark: how long a headless start of wexan-backup takes as a whole process
# (exec to exit), against `rsync --version` and against a program linked to Qt Core alone that
# does the same work (bench/startup_probe.cpp). The commands run in turn, round after round, each
# timed from bash's fork to its exit with bash's own clock ($EPOCHREALTIME, no process of its
# own); the report gives each command's median and the medians of its ratios to the two peers
# round by round (a ratio of one round holds when the machine's speed drifts), and how many shared
# objects the dynamic loader maps for it. The target: `--list` of an empty settings file within
# 1.5x `rsync --version`.
#
# usage: bench/startup.sh [--rounds N] [--also EXE]...
#   --rounds N   timed rounds after two rounds not counted (default 200)
#   --also EXE   also time `EXE --list --settings FILE` (another build of the program, say)
# Environment: WEXAN_BENCH_BUILD (build folder, default build-bench).
# Needs bash 5 ($EPOCHREALTIME), rsync and awk.
set -euo pipefail

rounds=200
also=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --also) also+=("${2:?--also needs an executable}"); shift ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "startup.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "startup.sh: --rounds needs a positive number" >&2; exit 2; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "startup.sh: needs bash 5 (\$EPOCHREALTIME)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "startup.sh: rsync is missing (scripts/setup.sh installs it)" >&2; exit 1; }

cd "$(dirname "$0")/.."
build_dir=${WEXAN_BENCH_BUILD:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DWEXAN_BUILD_BENCH=ON -DWEXAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --parallel 4 --target wexan-backup startup_probe >/dev/null
exe=$build_dir/src/app/wexan-backup
probe=$build_dir/bench/startup_probe

work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=$work/empty.ini
: >"$settings"

names=("--list" "--version" "--help" "usage error" "Qt Core probe" "rsync --version")
for other in "${also[@]}"; do names+=("--list of $other"); done
rsync_at=5
probe_at=4
# run I: the I-th command of the table.
run() {
  case $1 in
    0) "$exe" --list --settings "$settings" ;;
    1) "$exe" --version ;;
    2) "$exe" --help --settings "$settings" ;;
    3) "$exe" --list --max-delete=3 ;;
    4) "$probe" "$settings" ;;
    5) rsync --version ;;
    *) "${also[$1 - 6]}" --list --settings "$settings" ;;
  esac
}

# The times of each command in microseconds, one line a round, in $work/times.I.
for round in $(seq -1 "$rounds"); do
  for i in "${!names[@]}"; do
    t0=${EPOCHREALTIME/[.,]/}
    run "$i" >/dev/null 2>&1 || true
    t1=${EPOCHREALTIME/[.,]/}
    if [ "$round" -ge 1 ]; then echo $((t1 - t0)) >>"$work/times.$i"; fi
  done
done

# objects I: how many shared objects the dynamic loader maps for the I-th command (LD_DEBUG=files),
# those it loads later with dlopen included, its own file aside.
objects() {
  rm -f "$work"/ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" run "$1" >/dev/null 2>&1 || true
  cat "$work"/ld.* 2>/dev/null | grep -cE 'file=.*\[0\];  (needed|dynamically loaded) by' || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ratio A B: the median of the round-by-round ratios of command A's times to command B's.
ratio() { paste "$work/times.$1" "$work/times.$2" | awk '{ printf "%.6f\n", $1 / $2 }' | median; }

echo "wexan-backup start-up, $rounds rounds in turn, $(nproc) cores, $(date -u +%F)"
echo "program: $("$exe" --version), rsync: $(rsync --version | head -n 1)"
printf '%-32s %12s %14s %14s %16s\n' command "median (ms)" "/ rsync" "/ Qt Core probe" "shared objects"
for i in "${!names[@]}"; do
  ms=$(median <"$work/times.$i" | awk '{ printf "%.2f", $1 / 1000 }')
  printf '%-32s %12s %14.2f %14.2f %16s\n' "${names[$i]}" "$ms" "$(ratio "$i" $rsync_at)" "$(ratio "$i" $probe_at)" \
    "$(objects "$i")"
done
