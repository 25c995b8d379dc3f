#!/usr/bin/env bash
# One huge folder: N files (default 200,000, make_tree's sizes of at most 64 KiB) all in the
# source's top folder. Times the first mirror into an empty destination (the program's default
# and --jobs=1 against `cp -a && sync -f`) and a run with nothing changed (against
# `rsync -a --delete`), medians of --reps runs, on the cores given to taskset (default 8 of
# them); prints the program's peak resident size per file beyond its size at start.
#
# usage: bench/one_folder.sh [--files N] [--reps N] [--cores LIST] [--work DIR]
# Environment: WEXAN_BENCH_BUILD (build folder, default build-bench).
set -euo pipefail

files=200000
reps=5
cores=0-7
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=${2:?--files needs a number}; shift ;;
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --cores) cores=${2:?--cores needs a list}; shift ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "one_folder.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=bench/bench_lib.sh
. "$repo/bench/bench_lib.sh"
bench_folder "${WEXAN_BENCH_BUILD:-build-bench}"
bench_compile make_tree wexan-backup
wexan=$build/src/app/wexan-backup

bench_work onefolder

log "writing $files files into one folder"
src=$work/src
rm -rf "$src"
"$build/bench/make_tree" --seed 1 --files "$files" --folders 1 --max-size 65536 "$src" >/dev/null
# make_tree puts part of them into a subfolder: they all move up (the names do not collide).
for sub in "$src"/*/; do
  find "$sub" -type f -exec mv -t "$src" {} +
  rmdir "$sub"
done
find "$src" -maxdepth 1 -type f -exec cat {} + >/dev/null
mkdir -p "$work/empty"
for name in run j1 empty; do
  from=$src to=$work/dst-$name
  [ "$name" = empty ] && from=$work/empty
  printf '[1]\nName=b\nFrom=%s\nTo=%s\nSubFolder=True\nOverWrite=True\nFileDelete=True\n' "$from" "$to" >"$work/$name.ini"
done

declare -A times
declare -A peak
# timed KEY COMMAND...: one run on the given cores after a sync; wall ms and peak KiB are kept.
timed() {
  local key=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cores" "$@" >/dev/null 2>&1
  read -r seconds kib <"$work/time"
  times[$key]+="$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }') "
  peak[$key]=$kib
}

mkdir -p "$work/dst-empty"
timed start "$wexan" --run 1 --settings "$work/empty.ini"
for ((r = 0; r < reps; r++)); do
  log "repetition $((r + 1)) of $reps"
  rm -rf "$work/dst-run" "$work/dst-j1" "$work/dst-cp" "$work/dst-rsync"
  mkdir "$work/dst-run" "$work/dst-j1" "$work/dst-cp"
  timed first-default "$wexan" --run 1 --settings "$work/run.ini"
  timed first-j1 "$wexan" --run 1 --settings "$work/j1.ini" --jobs=1
  # shellcheck disable=SC2016
  timed first-cp sh -c 'cp -a "$1/." "$2/" && sync -f "$2"' sh "$src" "$work/dst-cp"
  cp -a "$work/dst-run/." "$work/dst-rsync/"
  timed nochange-default "$wexan" --run 1 --settings "$work/run.ini"
  timed nochange-j1 "$wexan" --run 1 --settings "$work/j1.ini" --jobs=1
  timed nochange-rsync rsync -a --delete "$src/" "$work/dst-rsync/"
done
if rsync -a --delete -n -i "$src/" "$work/dst-run/" | grep -v '^\.d\.\.t\.\.\.\.\.\. \./$' | grep -q .; then
  echo "one_folder.sh: the mirror is not exact" >&2
  exit 1
fi

ms() {
  # shellcheck disable=SC2086
  median ${times[$1]}
}
ratio() { awk -v a="$(ms "$1")" -v b="$(ms "$2")" 'BEGIN { printf "%.2f", a / b }'; }
per_file() { awk -v p="${peak[$1]}" -v s="${peak[start]}" -v n="$files" 'BEGIN { printf "%d", (p - s) * 1024 / n }'; }
echo
echo "$files files in one folder, medians of $reps runs (ms), cores $cores"
echo
echo "| scenario | default | --jobs=1 | peer | default / peer | --jobs=1 / peer | default, bytes a file |"
echo "|---|---:|---:|---:|---:|---:|---:|"
echo "| first mirror (peer: cp -a && sync -f) | $(ms first-default) | $(ms first-j1) | $(ms first-cp) | $(ratio first-default first-cp) | $(ratio first-j1 first-cp) | $(per_file first-default) |"
echo "| nothing changed (peer: rsync -a --delete) | $(ms nochange-default) | $(ms nochange-j1) | $(ms nochange-rsync) | $(ratio nochange-default nochange-rsync) | $(ratio nochange-j1 nochange-rsync) | $(per_file nochange-default) |"
