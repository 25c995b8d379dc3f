#!/usr/bin/env bash
# A network mount: the headless run of wexan-backup (its default, and --jobs=1) against
# `rsync -a --delete` into a folder mounted through sshfs from an sshd of this machine's own
# (tests/support/sshfs_mount.sh), over a tree of make_tree (seed 1, 3,000 files in 150 folders by
# default). Scenarios: the first mirror into an empty destination, and a second run with nothing
# changed over each tool's own mirror. Every command is followed by `sync -f` on its destination.
# Prints a Markdown table of the medians and the ratios of the program's default to rsync.
# With --strace, one more first mirror of the program's default under `strace -c -f`, its summary
# printed after the table (needs strace).
#
# usage: bench/network.sh [--reps N] [--files N] [--strace] [--work DIR]
# Environment: WEXAN_PEERS_BUILD (build folder, default build-runbench).
# Needs root, rsync, openssh-server and sshfs (Debian: apt-get install rsync openssh-server sshfs).
set -euo pipefail

reps=5
files=3000
trace=0
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --files) files=${2:?--files needs a number}; shift ;;
    --strace) trace=1 ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "network.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=bench/bench_lib.sh
. "$repo/bench/bench_lib.sh"
bench_folder "${WEXAN_PEERS_BUILD:-build-runbench}"
bench_compile make_tree wexan-backup
wexan=$build/src/app/wexan-backup
mount_script=$repo/tests/support/sshfs_mount.sh


bench_work network
mnt=$work/mnt
cleanup() {
  "$mount_script" down "$work/ssh" "$mnt" || true
  case "$work" in /?*) rm -rf "$work" ;; esac
}
trap cleanup EXIT
mkdir -p "$work/ini"
"$mount_script" up "$work/ssh" "$work/remote" "$mnt"

src=$work/src
log "making $files files in $((files / 20)) folders"
"$build/bench/make_tree" --seed 1 --files "$files" --folders $((files / 20)) "$src" >/dev/null
cat -- $(find "$src" -type f) >/dev/null 2>&1 || true

tools=(wexan wexan-j1 rsync)
declare -A label=([wexan]="wexan-backup" [wexan-j1]="wexan-backup --jobs=1" [rsync]="rsync -a --delete")

# run_tool TOOL TO [PREFIX...]: one run of TOOL mirroring the source into TO, then sync -f TO.
run_tool() {
  local tool=$1 to=$2
  shift 2
  case $tool in
    wexan | wexan-j1)
      local ini="$work/ini/$tool.ini"
      printf '[1]\nName=bench\nFrom=%s\nTo=%s\nSubFolder=True\nOverWrite=True\nFileDelete=True\n' "$src" "$to" >"$ini"
      if [ "$tool" = wexan ]; then "$@" "$wexan" --run 1 --settings "$ini"; else "$@" "$wexan" --run 1 --settings "$ini" --jobs=1; fi
      ;;
    rsync) "$@" rsync -a --delete "$src/" "$to/" ;;
  esac >/dev/null 2>"$work/stderr"
  sync -f "$to"
}

declare -A times
# timed SCENARIO TOOL TO: one timed run; its wall time in milliseconds is kept.
timed() {
  local scenario=$1 tool=$2 to=$3 start end
  start=$(date +%s%N)
  run_tool "$tool" "$to"
  end=$(date +%s%N)
  times[$scenario,$tool]+="$(((end - start) / 1000000)) "
}

for rep in $(seq "$reps"); do
  for tool in "${tools[@]}"; do
    to=$mnt/$tool
    rm -rf "$to"
    mkdir "$to"
    log "rep $rep: $tool, first mirror"
    timed first "$tool" "$to"
    log "rep $rep: $tool, nothing changed"
    timed nochange "$tool" "$to"
  done
done

# The program's mirror must equal rsync's: names, bytes, modes and times.
if ! diff <(cd "$mnt/rsync" && find . -mindepth 1 -printf '%p %y %s %m %T@\n' | sort) \
  <(cd "$mnt/wexan" && find . -mindepth 1 -printf '%p %y %s %m %T@\n' | sort) >"$work/diff"; then
  echo "network.sh: the program's mirror differs from rsync's:" >&2
  head -20 "$work/diff" >&2
  exit 1
fi

echo "| scenario, $files files over sshfs | ${label[wexan]} | ${label[wexan-j1]} | ${label[rsync]} | default / rsync |"
echo "|---|---|---|---|---|"
for scenario in first nochange; do
  declare -A med=()
  # shellcheck disable=SC2086 # the times, one word each
  for tool in "${tools[@]}"; do med[$tool]=$(median ${times[$scenario,$tool]}); done
  ratio=$(awk -v a="${med[wexan]}" -v b="${med[rsync]}" 'BEGIN {printf "%.2fx", a / b}')
  printf '| %s | %s ms | %s ms | %s ms | %s |\n' "$scenario" "${med[wexan]}" "${med[wexan-j1]}" "${med[rsync]}" "$ratio"
done

if [ "$trace" = 1 ]; then
  command -v strace >/dev/null || { echo "network.sh: strace is missing" >&2; exit 1; }
  rm -rf "$mnt/traced"
  mkdir "$mnt/traced"
  log "first mirror under strace -c -f"
  run_tool wexan "$mnt/traced" strace -c -f -o "$work/strace.txt"
  echo
  echo "strace -c -f of the program's first mirror:"
  head -25 "$work/strace.txt"
fi
