#!/usr/bin/env bash
# The window benchmark: the main window's run against the headless runner on the same
# 20,000-file tree (make_tree, seed 1, 1,000 folders), both offscreen and on an X server (Xvfb),
# for a first mirror into an empty destination and a run with nothing changed. Prints the
# medians and the ratios window / headless; the targets are 1.3 (first mirror) and 1.5 (no change).
#
# usage: bench/ui_bench.sh [--reps N] [--work DIR]
# Environment: WEXAN_UIBENCH_BUILD (build folder, default build-uibench).
# Needs Xvfb and xdpyinfo (tests/support/with_x_server.sh), rsync (to check each mirror) and GNU
# coreutils.
set -euo pipefail

reps=5
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "ui_bench.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=bench/bench_lib.sh
. "$repo/bench/bench_lib.sh"
bench_folder "${WEXAN_UIBENCH_BUILD:-build-uibench}"

# The X server lives for the whole benchmark, and the benchmark starts once its display answers;
# starting it is not timed.
if [ -z "${WEXAN_UIBENCH_IN_XVFB:-}" ]; then
  export WEXAN_UIBENCH_IN_XVFB=1
  bench_compile make_tree wexan-backup ui_bench
  exec "$repo/tests/support/with_x_server.sh" -s "-screen 0 1280x1024x24" "$0" --reps "$reps" ${work:+--work "$work"}
fi


bench_work uibench
mkdir -p "$work"
src="$work/src"
log "writing the 20,000-file tree"
rm -rf "$src"
"$build/bench/make_tree" --seed 1 --files 20000 --folders 1000 "$src" >/dev/null
find "$src" -type f -exec cat {} + >/dev/null

tools=(headless offscreen xvfb)
declare -A times
for tool in "${tools[@]}"; do
  printf '[1]\nName=bench\nFrom=%s\nTo=%s\nSubFolder=True\nOverWrite=True\nFileDelete=True\n' \
    "$src" "$work/dst-$tool" >"$work/$tool.ini"
done

# run TOOL: one run of the pattern by TOOL; prints its wall time in milliseconds, the whole
# process, and for the window the run alone as well (from the click on 実行 to the completion
# message; the headless runner's run is its whole process).
run() {
  local tool=$1 t0 t1 whole
  sync
  rm -f "$work/run.ms"
  t0=$(date +%s%N)
  case $tool in
    headless) "$build/src/app/wexan-backup" --run 1 --settings "$work/$tool.ini" >/dev/null 2>&1 ;;
    offscreen) WEXAN_UIBENCH_RUN_MS="$work/run.ms" QT_QPA_PLATFORM=offscreen "$build/bench/ui_bench" --run 1 --settings "$work/$tool.ini" 2>/dev/null ;;
    xvfb) WEXAN_UIBENCH_RUN_MS="$work/run.ms" QT_QPA_PLATFORM=xcb "$build/bench/ui_bench" --run 1 --settings "$work/$tool.ini" 2>/dev/null ;;
  esac
  t1=$(date +%s%N)
  whole=$(((t1 - t0) / 1000000))
  if [ -f "$work/run.ms" ]; then echo "$whole $(cat "$work/run.ms")"; else echo "$whole $whole"; fi
}

check_mirror() {
  if rsync -a --delete -n -i "$src/" "$1/" | grep -v '^\.d\.\.t\.\.\.\.\.\. \./$' | grep -q .; then
    echo "ui_bench.sh: $1 is not an exact mirror" >&2
    exit 1
  fi
}

for ((r = 0; r < reps; r++)); do
  log "repetition $((r + 1)) of $reps"
  # The order of the tools turns, so that none always runs first.
  for ((i = 0; i < ${#tools[@]}; i++)); do
    tool=${tools[$(((i + r) % ${#tools[@]}))]}
    rm -rf "$work/dst-$tool"
    mkdir "$work/dst-$tool"
    for scenario in first nochange; do
      read -r whole alone < <(run "$tool")
      times["$scenario $tool"]+="$whole "
      times["$scenario $tool run"]+="$alone "
    done
    check_mirror "$work/dst-$tool"
  done
done


ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "20,000 files, median of $reps runs (ms); ratio = window / headless"
echo "whole process: the window's start and its run; run: from the click on 実行 to the completion"
printf '%-10s %9s | %9s %6s %9s %6s | %9s %6s %9s %6s\n' scenario headless offscreen ratio xvfb ratio \
  "off. run" ratio "xvfb run" ratio
for scenario in first nochange; do
  # shellcheck disable=SC2086
  h=$(median ${times["$scenario headless"]})
  # shellcheck disable=SC2086
  o=$(median ${times["$scenario offscreen"]})
  # shellcheck disable=SC2086
  x=$(median ${times["$scenario xvfb"]})
  # shellcheck disable=SC2086
  or=$(median ${times["$scenario offscreen run"]})
  # shellcheck disable=SC2086
  xr=$(median ${times["$scenario xvfb run"]})
  printf '%-10s %9s | %9s %6s %9s %6s | %9s %6s %9s %6s\n' "$scenario" "$h" "$o" "$(ratio "$o" "$h")" "$x" \
    "$(ratio "$x" "$h")" "$or" "$(ratio "$or" "$h")" "$xr" "$(ratio "$xr" "$h")"
done
echo "targets: the window's run within 1.30 of the headless run, first mirror and no change"
