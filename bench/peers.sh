#!/usr/bin/env bash
# The program against the parallel peers: the headless run of wexan-backup (its default, and
# --jobs=1) against `rsync -a --delete`, `cp -a`, `rclone sync` with 4 and with 8 transfers, and
# fpsync with 8 parallel rsyncs, over the same generated trees. Every command is followed by
# `sync -f` on its destination, as the program's run ends with its changes on the disk. Scenarios,
# at 20,000 files in 1,000 folders and 100,000 files in 5,000 folders (make_tree, seed 1):
#   first     mirror into an empty destination
#   nochange  a second run over each tool's own mirror, nothing changed
#   changed   a run after 1% of the files changed and 1% deleted, into a fresh copy of the mirror
# Warm caches (the sources read once before); --cold also drops the caches before each first
# mirror and each no-change run (needs root). Prints a Markdown table of the medians and the
# ratios of the program's default to each peer, and what each peer leaves different from the
# source on a small tree that has an empty folder, a file of mode 0600 and old folder times.
#
# usage: bench/peers.sh [--reps N] [--sizes "20000 100000"] [--cold] [--work DIR]
# Environment: WEXAN_PEERS_BUILD (build folder, default build-runbench).
# Needs rsync, rclone, fpsync (Debian: apt-get install rsync rclone fpart), GNU coreutils.
set -euo pipefail

reps=3
sizes="20000 100000"
cold=0
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --sizes) sizes=${2:?--sizes needs a list}; shift ;;
    --cold) cold=1 ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "peers.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in rsync rclone fpsync; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is missing (apt-get install rsync rclone fpart)" >&2; exit 1; }
done

cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=bench/bench_lib.sh
. "$repo/bench/bench_lib.sh"
bench_folder "${WEXAN_PEERS_BUILD:-build-runbench}"
bench_compile make_tree wexan-backup
wexan=$build/src/app/wexan-backup


bench_work peers
mkdir -p "$work/ini"

tools=(wexan wexan-j1 rsync cp rclone4 rclone8 fpsync8)
declare -A label=([wexan]="wexan-backup" [wexan-j1]="wexan-backup --jobs=1" [rsync]="rsync -a --delete"
  [cp]="cp -a" [rclone4]="rclone sync, 4 transfers" [rclone8]="rclone sync, 8 transfers" [fpsync8]="fpsync, 8 rsyncs")

# run_tool TOOL FROM TO: one run of TOOL mirroring FROM into TO, then sync -f TO.
run_tool() {
  local tool=$1 from=$2 to=$3
  case $tool in
    wexan | wexan-j1)
      local ini="$work/ini/$tool.ini"
      printf '[1]\nName=bench\nFrom=%s\nTo=%s\nSubFolder=True\nOverWrite=True\nFileDelete=True\n' "$from" "$to" >"$ini"
      if [ "$tool" = wexan ]; then "$wexan" --run 1 --settings "$ini"; else "$wexan" --run 1 --settings "$ini" --jobs=1; fi
      ;;
    rsync) rsync -a --delete "$from/" "$to/" ;;
    cp) cp -a "$from/." "$to/" ;;
    rclone4) rclone sync --transfers 4 --checkers 8 "$from" "$to" ;;
    rclone8) rclone sync --transfers 8 --checkers 16 "$from" "$to" ;;
    # -E: lists of folders, each synchronised with --delete, as a mirror needs.
    fpsync8) fpsync -n 8 -E -t "$work/fpsync-tmp" "$from/" "$to/" ;;
  esac >/dev/null 2>&1
  sync -f "$to"
}

declare -A times
# timed SCENARIO SIZE TOOL FROM TO COLD: one timed run; its wall time in milliseconds is kept.
timed() {
  local scenario=$1 size=$2 tool=$3 from=$4 to=$5 drop=$6 t0 t1
  sync
  if [ "$drop" = 1 ]; then echo 3 >/proc/sys/vm/drop_caches; fi
  t0=$(date +%s%N)
  run_tool "$tool" "$from" "$to" || { echo "peers.sh: $tool failed ($scenario, $size files)" >&2; exit 1; }
  t1=$(date +%s%N)
  times["$scenario $size $tool"]+="$(((t1 - t0) / 1000000)) "
}

# same_files SRC DST TOOL: DST holds SRC's files with the same contents (rclone and fpsync are not
# held to the times and modes of folders here; what they leave different is reported apart).
same_files() {
  if rsync -rlc --delete -n -i "$1/" "$2/" | grep -v '^\.d' | grep -q .; then
    echo "peers.sh: $3 did not copy the files exactly" >&2
    exit 1
  fi
}


for size in $sizes; do
  src=$work/src-$size
  mut=$work/mut-$size
  log "$size files: writing the trees"
  rm -rf "$src" "$mut"
  "$build/bench/make_tree" --seed 1 --files "$size" --folders $((size / 20)) "$src" >/dev/null
  cp -a "$src/." "$mut/"
  "$build/bench/make_tree" --mutate --change-percent 1 --delete-percent 1 --seed 101 "$mut" >/dev/null
  find "$src" "$mut" -type f -exec cat {} + >/dev/null
  for ((r = 0; r < reps; r++)); do
    log "$size files: repetition $((r + 1)) of $reps"
    n=${#tools[@]}
    for ((i = 0; i < n; i++)); do
      tool=${tools[$(((i + r) % n))]}
      dst=$work/dst-$size-$tool
      rm -rf "$dst" && mkdir "$dst"
      timed first "$size" "$tool" "$src" "$dst" "$cold"
      same_files "$src" "$dst" "$tool"
      [ "$tool" = cp ] && continue
      timed nochange "$size" "$tool" "$src" "$dst" "$cold"
      # The changed run goes into a copy of the mirror, so the mirror stays for the next round.
      rm -rf "$dst.c" && cp -a "$dst/." "$dst.c/"
      find "$mut" -type f -exec cat {} + >/dev/null
      timed changed "$size" "$tool" "$mut" "$dst.c" 0
      same_files "$mut" "$dst.c" "$tool"
      rm -rf "$dst.c"
    done
  done
  rm -rf "$work"/dst-"$size"-*
done

# What each peer leaves different from the source: a tree with an empty folder, a file of mode
# 0600, a symbolic link and folders dated 2001.
small=$work/small
rm -rf "$small" && mkdir -p "$small/src/a/empty" "$small/src/b"
printf 'secret' >"$small/src/a/key.txt" && chmod 0600 "$small/src/a/key.txt"
printf 'text' >"$small/src/b/note.txt"
ln -s ../b/note.txt "$small/src/a/link"
touch -h -d 2001-01-01 "$small/src/a/link"
touch -d 2001-01-01 "$small/src/a/key.txt" "$small/src/b/note.txt" "$small/src/a/empty" "$small/src/b" "$small/src/a"
declare -A differs
for tool in "${tools[@]}"; do
  rm -rf "${small:?}/$tool" && mkdir "$small/$tool"
  run_tool "$tool" "$small/src" "$small/$tool"
  d=""
  [ -d "$small/$tool/a/empty" ] || d+="no empty folder; "
  [ "$(stat -c %a "$small/$tool/a/key.txt" 2>/dev/null)" = 600 ] || d+="0600 became $(stat -c %a "$small/$tool/a/key.txt"); "
  [ -L "$small/$tool/a/link" ] || d+="no symbolic link; "
  [ "$(stat -c %Y "$small/$tool/a")" = "$(stat -c %Y "$small/src/a")" ] || d+="folder times not set; "
  differs[$tool]=${d:-none}
done

echo
echo "Median wall time (ms) of $reps runs, each command followed by \`sync -f\` on its destination; warm caches$([ "$cold" = 1 ] && echo ", first mirror and no change cold"); $(nproc) cores"
echo
printf '| files | scenario |'
for tool in "${tools[@]}"; do printf ' %s |' "${label[$tool]}"; done
for tool in "${tools[@]:1}"; do printf ' default / %s |' "${label[$tool]}"; done
echo
printf '|---|---|'
for _ in "${tools[@]}" "${tools[@]:1}"; do printf -- '---:|'; done
echo
for size in $sizes; do
  for scenario in first nochange changed; do
    # shellcheck disable=SC2086
    own=$(median ${times["$scenario $size wexan"]})
    printf '| %s | %s |' "$size" "$scenario"
    for tool in "${tools[@]}"; do
      v=${times["$scenario $size $tool"]:-}
      # shellcheck disable=SC2086
      if [ -n "$v" ]; then printf ' %s |' "$(median $v)"; else printf ' – |'; fi
    done
    for tool in "${tools[@]:1}"; do
      v=${times["$scenario $size $tool"]:-}
      # shellcheck disable=SC2086
      if [ -n "$v" ]; then printf ' %s |' "$(awk -v a="$own" -v b="$(median $v)" 'BEGIN { printf "%.2f", a / b }')"; else printf ' – |'; fi
    done
    echo
  done
done
echo
echo "What each leaves different from the source (an empty folder, a file of mode 0600, a symbolic link, folder times):"
echo
for tool in "${tools[@]}"; do echo "- ${label[$tool]}: ${differs[$tool]}"; done
