#!/usr/bin/env bash
# The published benchmark: the headless run of wexan-backup against `rsync -a --delete` and
# `cp -a` over the same generated trees, in the same run, each also followed by `sync -f` on the
# destination (the program's run ends with its changes on the disk, the peers' do not), and the
# window (offscreen) where the build offers its benchmark driver. Writes the machine's description and tables of median times,
# ratios and peak resident memory to docs/benchmarks.md (or --out FILE).
#
# Scenarios, at 20,000 files in 1,000 folders and 100,000 files in 5,000 folders (fixed seeds),
# and with --million also at 1,000,000 files in 50,000 folders:
#   first     mirror into an empty destination (warm and cold caches)
#   nochange  a second run over each tool's own mirror, nothing changed (warm and cold caches)
#   changed   a run after 1% of the files changed and 1% deleted: make_tree's mutate mode applied
#             once to a copy of the source; every tool runs from that copy into a fresh mirror of
#             the original source (warm caches)
#   sparse    one 3 GiB sparse file holding 80 MiB of data in 80 extents, into an empty
#             destination: time and the copy's size on disk
# When the program offers `--jobs`, it runs three times in every scenario: `--jobs=1`,
# `--jobs=2` and without the flag (its default), each into a destination of its own.
#
# Every timed run is preceded by `sync` (not timed), so that no tool pays for the write-back of
# the run before. Warm: the source is read once before the timed runs. Cold: the page cache,
# dentries and inodes are dropped (`echo 3 > /proc/sys/vm/drop_caches`, needs root) before each
# cold run; where that cannot be written the cold rows are left out and the report says so.
# Needs bash, GNU time (/usr/bin/time), rsync, coreutils; no python.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run_bench.sh [--quick] [--million] [--no-cold] [--reps N] [--out FILE] [--work DIR] [--keep]

  --quick      20,000 files only, 3 repetitions, and the table goes to
               <build>/benchmarks-quick.md instead of docs/benchmarks.md
  --million    also 1,000,000 files in 50,000 folders (warm caches, the first mirror once and
               the other runs at most 3 times, files of at most 64 KiB; about 15 GB of disk
               and twenty minutes more)
  --no-cold    leave out the cold-cache runs
  --reps N     repetitions of every timed run (default 5; the median is reported)
  --out FILE   where to write the table (default docs/benchmarks.md)
  --work DIR   folder for the trees (default: a new folder under $TMPDIR or /tmp); it must be
               on the file system to be measured, and is removed at the end unless --keep
  --keep       keep the work folder

Environment: WEXAN_RUNBENCH_BUILD (build folder, default build-runbench), WEXAN_RUNBENCH_COMMIT
(the commit to name in the report when the sources are not a git checkout, an export say).
EOF
}

cd "$(dirname "$0")/.."
repo=$(pwd)

quick=0
million=0
cold=1
reps=5
out=""
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --million) million=1 ;;
    --no-cold) cold=0 ;;
    --reps) reps=${2:?--reps needs a number}; shift ;;
    --reps=*) reps=${1#--reps=} ;;
    --out) out=${2:?--out needs a file}; shift ;;
    --out=*) out=${1#--out=} ;;
    --work) work=${2:?--work needs a folder}; shift ;;
    --work=*) work=${1#--work=} ;;
    --keep) keep=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run_bench.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[[ "$reps" =~ ^[1-9][0-9]*$ ]] || { echo "run_bench.sh: --reps needs a positive number" >&2; exit 2; }
if [ "$quick" = 1 ] && [ "$reps" = 5 ]; then reps=3; fi
if [ "$quick" = 1 ]; then million=0; fi

for tool in /usr/bin/time rsync cp truncate du; do
  command -v "$tool" >/dev/null || { echo "run_bench.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# Whether the caches can be dropped here; why not, when they cannot.
cold_note=""
if [ "$cold" = 1 ]; then
  sync
  if ! { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold=0
    cold_note="The cold-cache rows are missing: /proc/sys/vm/drop_caches could not be written (it needs root)."
  fi
else
  cold_note="The cold-cache rows are missing: the benchmark was run with --no-cold."
fi

build=${WEXAN_RUNBENCH_BUILD:-build-runbench}
case "$build" in /*) ;; *) build="$repo/$build" ;; esac
if [ -z "$out" ]; then
  if [ "$quick" = 1 ]; then out="$build/benchmarks-quick.md"; else out="$repo/docs/benchmarks.md"; fi
fi

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# ------------------------------------------------------------------------------------------------
# Build

log "building into $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWEXAN_BUILD_BENCH=ON -DWEXAN_BUILD_TESTS=OFF >/dev/null
targets=(make_tree wexan-backup)
has_ui_bench=0
# (grep -q would end the pipe early, and pipefail would count that as a failure.)
if cmake --build "$build" --target help | grep -w ui_bench >/dev/null; then
  has_ui_bench=1
  targets+=(ui_bench)
fi
cmake --build "$build" --parallel 4 --target "${targets[@]}" >/dev/null
# The program as built: the commit, and whether the sources differed from it.
if commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null); then
  git -C "$repo" diff --quiet HEAD -- src || commit+=" with uncommitted changes under src/"
else
  commit="${WEXAN_RUNBENCH_COMMIT:-unknown (not a git checkout)}"
fi
make_tree="$build/bench/make_tree"
wexan="$build/src/app/wexan-backup"
ui_bench="$build/bench/ui_bench"

# The program's variants: by number of copy workers where it offers the choice.
if "$wexan" --help | grep -e '--jobs' >/dev/null; then
  variants=(wexan-j1 wexan-j2 wexan)
else
  variants=(wexan)
fi
declare -A variant_label=([wexan-j1]="--jobs=1" [wexan-j2]="--jobs=2" [wexan]="default")
declare -A variant_args=([wexan-j1]="--jobs=1" [wexan-j2]="--jobs=2" [wexan]="")

# ------------------------------------------------------------------------------------------------
# Work folder

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-runbench.XXXXXX")
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
fi
# The runs keep their run logs and run states in the work folder, not in the home folder of whoever
# measures.
export XDG_STATE_HOME="$work/state"
cleanup() {
  if [ "$keep" = 1 ]; then
    log "work folder kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
mkdir -p "$work/ini" "$work/out"

# ------------------------------------------------------------------------------------------------
# Measuring

# Results: "scenario cache size tool" -> space-separated values, one per repetition.
declare -A wall cpu rss
# Sizes on disk (KiB) of the sparse scenario: tool -> value of the last repetition.
declare -A disk_kib

# measure SCENARIO CACHE SIZE TOOL COMMAND...: one timed run; stdout and stderr go to files in
# the work folder. Wall time is taken around the whole command with nanosecond clock readings
# (GNU time's %e has only hundredths); CPU time and peak resident size come from GNU time.
measure() {
  local scenario=$1 cache=$2 size=$3 tool=$4
  shift 4
  local key="$scenario $cache $size $tool"
  local base="$work/out/$scenario-$cache-$size-$tool"
  sync
  if [ "$cache" = cold ]; then echo 3 >/proc/sys/vm/drop_caches; fi
  local t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$base.time" "$@" >"$base.stdout" 2>"$base.stderr"; then
    echo "run_bench.sh: $tool failed in $scenario ($cache) at $size files:" >&2
    cat "$base.stderr" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  local user sys maxrss
  read -r user sys maxrss <"$base.time"
  wall[$key]+="$(((t1 - t0) / 1000000)) "
  cpu[$key]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }') "
  rss[$key]+="$maxrss "
}

# The median of the numbers given (the mean of the middle two for an even count).
median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print ""; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# med ARRAY KEY: the median of a result list, empty when nothing was measured.
med() {
  local -n values=$1
  local list=${values[$2]:-}
  # shellcheck disable=SC2086
  [ -n "$list" ] && median $list || true
}

# write_settings FILE FROM TO: a settings file with one pattern, every switch on.
write_settings() {
  printf '[1]\nName=bench\nFrom=%s\nTo=%s\nSubFolder=True\nOverWrite=True\nFileDelete=True\n' "$2" "$3" >"$1"
}

# run_tool SCENARIO CACHE SIZE TOOL FROM TO: one timed run of TOOL mirroring FROM into TO.
run_tool() {
  local scenario=$1 cache=$2 size=$3 tool=$4 from=$5 to=$6
  case $tool in
    wexan*)
      local ini="$work/ini/$scenario-$size-$tool.ini"
      write_settings "$ini" "$from" "$to"
      # shellcheck disable=SC2086
      measure "$scenario" "$cache" "$size" "$tool" "$wexan" --run 1 --settings "$ini" ${variant_args[$tool]}
      ;;
    rsync) measure "$scenario" "$cache" "$size" rsync rsync -a --delete "$from/" "$to/" ;;
    rsync-sync)
      # shellcheck disable=SC2016
      measure "$scenario" "$cache" "$size" rsync-sync sh -c 'rsync -a --delete "$1/" "$2/" && sync -f "$2"' sh "$from" "$to"
      ;;
    rsync-sparse) measure "$scenario" "$cache" "$size" rsync-sparse rsync -a --sparse --delete "$from/" "$to/" ;;
    cp) measure "$scenario" "$cache" "$size" cp cp -a "$from/." "$to/" ;;
    cp-sync)
      # shellcheck disable=SC2016
      measure "$scenario" "$cache" "$size" cp-sync sh -c 'cp -a "$1/." "$2/" && sync -f "$2"' sh "$from" "$to"
      ;;
    window)
      local ini="$work/ini/$scenario-$size-window.ini"
      write_settings "$ini" "$from" "$to"
      measure "$scenario" "$cache" "$size" window env QT_QPA_PLATFORM=offscreen \
        "$ui_bench" --run 1 --settings "$ini"
      ;;
  esac
}

# check_mirror SRC DST WHAT: fails the benchmark unless DST holds exactly SRC's files, links and
# folders with equal sizes, times and permission bits (rsync's itemized dry run lists nothing but,
# at most, the time of the top folder, which the run leaves as it is).
check_mirror() {
  local diffs
  diffs=$(rsync -a --delete -n -i "$1/" "$2/" | grep -v '^\.d\.\.t\.\.\.\.\.\. \./$' || true)
  if [ -n "$diffs" ]; then
    echo "run_bench.sh: $3 did not leave an exact mirror:" >&2
    printf '%s\n' "$diffs" | head -20 >&2
    exit 1
  fi
}

# The order of the tools turns from repetition to repetition, so that none always runs first.
rotate() {
  local shift_by=$1
  shift
  local list=("$@") n=$#
  for ((i = 0; i < n; i++)); do printf '%s ' "${list[$(((i + shift_by) % n))]}"; done
}

# fresh DIR: DIR as a new, empty folder.
fresh() {
  rm -rf "$1"
  mkdir "$1"
}

# ------------------------------------------------------------------------------------------------
# The runs

if [ "$quick" = 1 ]; then
  sizes=(20000)
else
  sizes=(20000 100000)
fi
if [ "$million" = 1 ]; then sizes+=(1000000); fi
declare -A folders=([20000]=1000 [100000]=5000 [1000000]=50000)
declare -A max_size=([20000]=4194304 [100000]=4194304 [1000000]=65536)
tree_seed=1
mutate_seed=101
caches=(warm)
if [ "$cold" = 1 ]; then caches+=(cold); fi

# The program's resident size at start: a run over an empty source (start and end line only).
mkdir -p "$work/empty-src" "$work/empty-dst"
for ((r = 0; r < reps; r++)); do
  run_tool start warm 0 wexan "$work/empty-src" "$work/empty-dst"
done

for size in "${sizes[@]}"; do
  size_reps=$reps
  first_reps=$reps
  size_caches=("${caches[@]}")
  if [ "$size" = 1000000 ]; then
    # The first mirror makes each tool's mirror for the runs after it: timed once.
    ((size_reps > 3)) && size_reps=3
    first_reps=1
    size_caches=(warm)
  fi
  src="$work/src-$size"
  mut="$work/mut-$size"
  log "$size files: writing the trees"
  "$make_tree" --seed "$tree_seed" --files "$size" --folders "${folders[$size]}" \
    --max-size "${max_size[$size]}" "$src" >"$work/out/tree-$size.txt"
  cp -a "$src/." "$mut/"
  "$make_tree" --mutate --change-percent 1 --delete-percent 1 --seed "$mutate_seed" "$mut" \
    >"$work/out/mutate-$size.txt"
  # Warm caches: every source byte read once before the timed runs.
  find "$src" "$mut" -type f -exec cat {} + >/dev/null

  first_tools=("${variants[@]}" rsync rsync-sync cp cp-sync)
  mirror_tools=("${variants[@]}" rsync rsync-sync)

  log "$size files: first mirror"
  for ((r = 0; r < first_reps; r++)); do
    for cache in "${size_caches[@]}"; do
      for tool in $(rotate "$r" "${first_tools[@]}"); do
        dst="$work/first-$size-$tool"
        fresh "$dst"
        run_tool first "$cache" "$size" "$tool" "$src" "$dst"
      done
    done
  done
  for tool in "${first_tools[@]}"; do check_mirror "$src" "$work/first-$size-$tool" "$tool (first mirror)"; done
  rm -rf "$work/first-$size-cp" "$work/first-$size-cp-sync"

  log "$size files: no change"
  for ((r = 0; r < size_reps; r++)); do
    for cache in "${size_caches[@]}"; do
      for tool in $(rotate "$r" "${mirror_tools[@]}"); do
        run_tool nochange "$cache" "$size" "$tool" "$src" "$work/first-$size-$tool"
      done
    done
  done
  for tool in "${mirror_tools[@]}"; do check_mirror "$src" "$work/first-$size-$tool" "$tool (no change)"; done

  log "$size files: 1% changed, 1% deleted"
  for tool in "${mirror_tools[@]}"; do mv "$work/first-$size-$tool" "$work/changed-$size-$tool"; done
  for ((r = 0; r < size_reps; r++)); do
    for tool in $(rotate "$r" "${mirror_tools[@]}"); do
      dst="$work/changed-$size-$tool"
      # Back to a mirror of the original source (not timed); only the changed files move.
      rsync -a --delete "$src/" "$dst/"
      run_tool changed warm "$size" "$tool" "$mut" "$dst"
      check_mirror "$mut" "$dst" "$tool (after the change)"
    done
  done

  if [ "$size" = 20000 ] && [ "$has_ui_bench" = 1 ]; then
    log "$size files: the window (offscreen)"
    dst="$work/window-$size"
    for scenario in first nochange; do
      for ((r = 0; r < reps; r++)); do
        if [ "$scenario" = first ]; then fresh "$dst"; fi
        run_tool "$scenario" warm "$size" window "$src" "$dst"
      done
      check_mirror "$src" "$dst" "the window ($scenario)"
    done
    rm -rf "$dst"
  fi

  for tool in "${mirror_tools[@]}"; do rm -rf "$work/changed-$size-$tool"; done
  rm -rf "$mut" "$src"
done

# The sparse file: 80 extents of 1 MiB of data spread over 3 GiB, the rest holes.
log "a sparse file of 3 GiB"
sparse_src="$work/sparse-src"
mkdir -p "$sparse_src"
truncate -s 3G "$sparse_src/sparse.bin"
for ((i = 0; i < 80; i++)); do
  dd if=/dev/urandom of="$sparse_src/sparse.bin" bs=1M count=1 seek=$((i * 3072 / 80)) conv=notrunc status=none
done
touch -d '2020-01-02 03:04:05.123456789' "$sparse_src/sparse.bin"
cat "$sparse_src/sparse.bin" >/dev/null
# Sizes on disk are read after a sync: before its write-back ext4 does not count the block that
# maps a file's extents, for the source and every copy alike.
sync
disk_kib[source]=$(du -k "$sparse_src/sparse.bin" | cut -f1)
sparse_tools=("${variants[@]}" cp cp-sync rsync-sparse)
for ((r = 0; r < reps; r++)); do
  for tool in $(rotate "$r" "${sparse_tools[@]}"); do
    dst="$work/sparse-$tool"
    fresh "$dst"
    run_tool sparse warm 1 "$tool" "$sparse_src" "$dst"
    sync
    disk_kib[$tool]=$(du -k "$dst/sparse.bin" | cut -f1)
  done
done
for tool in "${sparse_tools[@]}"; do
  check_mirror "$sparse_src" "$work/sparse-$tool" "$tool (sparse file)"
  rm -rf "$work/sparse-$tool"
done

# ------------------------------------------------------------------------------------------------
# The report

seconds() { [ -n "$1" ] && awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }' || printf '–'; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || printf '–'; }
mib() { [ -n "$1" ] && awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }' || printf '–'; }
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT.
verdict() {
  [ -n "$1" ] && [ "$1" != – ] || { printf 'not measured'; return; }
  awk -v v="$1" -v l="$2" 'BEGIN { if (v <= l) printf "met"; else printf "**missed**" }'
}
# per_file SCENARIO TOOL SMALL LARGE: bytes per file between the peak sizes at two tree sizes.
per_file() {
  local small large
  small=$(med rss "$1 warm $3 $2")
  large=$(med rss "$1 warm $4 $2")
  [ -n "$small" ] && [ -n "$large" ] || { printf '–'; return; }
  awk -v a="$small" -v b="$large" -v n="$(($4 - $3))" 'BEGIN { printf "%.0f", (b - a) * 1024 / n }'
}

cpu_model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
mem_total=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
fs_type=$(df -T "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }')
declare -A scenario_name=(
  [first]="first mirror into an empty destination"
  [nochange]="second run, nothing changed"
  [changed]="after 1% changed and 1% deleted"
)
declare -A tool_label=([rsync]="rsync" [rsync-sync]="rsync + sync -f" [rsync-sparse]="rsync --sparse" [cp]="cp -a"
  [cp-sync]="cp -a + sync -f" [window]="the window")
for v in "${variants[@]}"; do
  if [ ${#variants[@]} -gt 1 ]; then
    tool_label[$v]="wexan-backup ${variant_label[$v]}"
  else
    tool_label[$v]="wexan-backup"
  fi
done

size_label() {
  case $1 in
    20000) echo "20,000 files in 1,000 folders" ;;
    100000) echo "100,000 files in 5,000 folders" ;;
    1000000) echo "1,000,000 files in 50,000 folders (files of at most 64 KiB)" ;;
  esac
}

start_rss=$(med rss "start warm 0 wexan")
jobs_text=""
[ ${#variants[@]} -gt 1 ] && jobs_text=" The program runs with \`--jobs=1\`, \`--jobs=2\` and its default number of copy workers."
{
  echo "# Benchmarks"
  echo
  echo "Written by \`bench/run_bench.sh$([ "$quick" = 1 ] && echo ' --quick')$([ "$million" = 1 ] && echo ' --million')\` on $(date '+%Y-%m-%d'), program at commit $commit."
  echo "Run it again with \`bench/run_bench.sh\` (about a quarter of an hour; \`--quick\`: 20,000 files"
  echo "only; \`--million\`: 1,000,000 files as well, about twenty minutes more).$jobs_text"
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "|---|---|"
  echo "| CPU | $cpu_model, $(nproc) cores (shared with other work; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)) |"
  echo "| Memory | $mem_total |"
  echo "| File system of the trees | $fs_type |"
  echo "| Kernel | $(uname -sr) |"
  echo "| rsync | $(rsync --version | head -1 | sed 's/  */ /g') |"
  echo "| cp | $(cp --version | head -1) |"
  echo "| Program | $("$wexan" --version), $(g++ --version | head -1), Qt $(pkg-config --modversion Qt6Core 2>/dev/null || echo '?'), Release build |"
  echo
  echo "## Method"
  echo
  echo "- Trees from \`bench/make_tree\` (seed $tree_seed): sizes log-normal around 2 KiB, one name in"
  echo "  eight Japanese, folders up to five levels deep; all trees and destinations in one work"
  echo "  folder on the file system above. The change: \`make_tree --mutate --change-percent 1"
  echo "  --delete-percent 1 --seed $mutate_seed\` on a copy of the source (one changed file in three gets"
  echo "  only a new time); every tool runs from that copy into a fresh mirror of the original."
  echo "- The commands: \`wexan-backup --run 1 --settings FILE\` (one pattern, subfolders, overwrite"
  echo "  and delete on; the run log goes to a file), \`rsync -a --delete SRC/ DST/\`, \`cp -a SRC/. DST/\`."
  echo "  The program's run ends once its changes are on the disk (one \`syncfs\` of the destination's file"
  echo "  system); the peers' end with their data still to be written, so each also runs followed by"
  echo "  \`sync -f DST\` (\`rsync + sync -f\`, \`cp -a + sync -f\`), which is what compares with the program."
  echo "  The ratios \`/rsync+sync\` and \`/cp+sync\` are against those."
  echo "- $reps repetition$([ "$reps" = 1 ] || echo s) of every timed run (at 1,000,000 files: the first mirror once, the"
  echo "  others at most 3); the tables show the median. The order of the tools turns from"
  echo "  repetition to repetition. Times are wall-clock seconds."
  echo "- Warm caches: the sources are read once before the timed runs. Cold caches: page cache,"
  echo "  dentries and inodes dropped (\`echo 3 > /proc/sys/vm/drop_caches\`) before each run. Every"
  echo "  timed run is preceded by an untimed \`sync\`, so no tool pays for the write-back of the run"
  echo "  before."
  echo "- Peak resident memory: \`/usr/bin/time -f %M\`, the largest single process of the command"
  echo "  (rsync runs as two or three processes)."
  echo "- After every scenario each destination is checked with \`rsync -a --delete -n -i\`: it must"
  echo "  hold exactly the source's files, links and folders with equal sizes, times and permission"
  echo "  bits (the top folder's own time excepted: the program leaves it alone)."
  echo "- \`cp -a\` (with \`sync -f\` or without) takes part in the first mirror only: it has no notion of an unchanged file, so on"
  echo "  an existing mirror it copies every file again (its first-mirror time, near enough), and it"
  echo "  never deletes what the source no longer holds, so it cannot bring a mirror up to date."
  if [ -n "$cold_note" ]; then
    echo "- $cold_note"
  fi
  for size in "${sizes[@]}"; do
    echo
    echo "## $(size_label "$size")"
    echo
    header="| Scenario | caches |"
    rule="|---|---|"
    for tool in "${variants[@]}" rsync rsync-sync cp cp-sync; do
      header+=" ${tool_label[$tool]} (s) |"
      rule+="---:|"
    done
    for v in "${variants[@]}"; do
      header+=" ${variant_label[$v]}/rsync | ${variant_label[$v]}/cp | ${variant_label[$v]}/rsync+sync | ${variant_label[$v]}/cp+sync |"
      rule+="---:|---:|---:|---:|"
    done
    [ ${#variants[@]} -gt 1 ] || header=${header//default\//wexan\/}
    echo "$header"
    echo "$rule"
    for scenario in first nochange changed; do
      for cache in warm cold; do
        [ -n "$(med wall "$scenario $cache $size rsync")" ] || continue
        row="| ${scenario_name[$scenario]} | $cache |"
        r=$(med wall "$scenario $cache $size rsync")
        c=$(med wall "$scenario $cache $size cp")
        rs=$(med wall "$scenario $cache $size rsync-sync")
        cs=$(med wall "$scenario $cache $size cp-sync")
        for tool in "${variants[@]}" rsync rsync-sync cp cp-sync; do
          row+=" $(seconds "$(med wall "$scenario $cache $size $tool")") |"
        done
        for v in "${variants[@]}"; do
          w=$(med wall "$scenario $cache $size $v")
          row+=" $(ratio "$w" "$r") | $(ratio "$w" "$c") | $(ratio "$w" "$rs") | $(ratio "$w" "$cs") |"
        done
        echo "$row"
      done
    done
    if [ "$size" = 20000 ] && [ -n "$(med wall "first warm $size window")" ]; then
      echo
      echo "The window (offscreen), warm caches:"
      echo
      echo "| Scenario | the window (s) | ${tool_label[wexan]} (s) | window/headless | window/rsync |"
      echo "|---|---:|---:|---:|---:|"
      for scenario in first nochange; do
        w=$(med wall "$scenario warm $size window")
        h=$(med wall "$scenario warm $size wexan")
        echo "| ${scenario_name[$scenario]} | $(seconds "$w") | $(seconds "$h") | $(ratio "$w" "$h") | $(ratio "$w" "$(med wall "$scenario warm $size rsync")") |"
      done
    fi
    echo
    echo "CPU time (user + system, s) and peak resident memory (MiB), medians:"
    echo
    header="| Scenario | caches |"
    rule="|---|---|"
    for tool in "${variants[@]}" rsync rsync-sync cp cp-sync; do
      header+=" ${tool_label[$tool]} |"
      rule+="---:|"
    done
    echo "$header"
    echo "$rule"
    for scenario in first nochange changed; do
      for cache in warm cold; do
        [ -n "$(med wall "$scenario $cache $size rsync")" ] || continue
        row="| ${scenario_name[$scenario]} | $cache |"
        for tool in "${variants[@]}" rsync rsync-sync cp cp-sync; do
          k="$scenario $cache $size $tool"
          if [ -n "$(med cpu "$k")" ]; then
            row+=" $(seconds "$(med cpu "$k")") s, $(mib "$(med rss "$k")") MiB |"
          else
            row+=" – |"
          fi
        done
        echo "$row"
      done
    done
  done
  if [ "$has_ui_bench" = 0 ]; then
    echo
    echo "The window rows are missing: this build has no \`ui_bench\` target to run the window on a"
    echo "pattern without a user."
  fi

  echo
  echo "## A sparse file"
  echo
  echo "One file of 3 GiB holding 80 MiB of data in 80 extents of 1 MiB, the rest holes, copied into"
  echo "an empty destination (warm caches). Size on disk from \`du -k\`; the source takes"
  echo "$(mib "${disk_kib[source]}") MiB."
  echo
  echo "| Tool | time (s) | size of the copy on disk (MiB) | time / cp -a | time / cp -a + sync -f |"
  echo "|---|---:|---:|---:|---:|"
  c=$(med wall "sparse warm 1 cp")
  cs=$(med wall "sparse warm 1 cp-sync")
  for tool in "${sparse_tools[@]}"; do
    w=$(med wall "sparse warm 1 $tool")
    echo "| ${tool_label[$tool]} | $(seconds "$w") | $(mib "${disk_kib[$tool]}") | $(ratio "$w" "$c") | $(ratio "$w" "$cs") |"
  done

  # Memory per file: between the two largest tree sizes measured.
  mem_small=20000
  mem_large=100000
  if [ "$million" = 1 ]; then mem_small=100000; mem_large=1000000; fi
  echo
  echo "## Memory per file"
  echo
  echo "The program's peak resident size in a run over an empty source (its size at start):"
  echo "$(mib "$start_rss") MiB."
  declare -A worst_per_file
  if [ "$quick" = 0 ]; then
    echo
    echo "Bytes per file beyond the start size: the difference between the peak sizes at $mem_small and"
    echo "$mem_large files divided by the $((mem_large - mem_small)) files between them (warm caches)."
    echo
    header="| Scenario |"
    rule="|---|"
    for v in "${variants[@]}"; do
      header+=" ${tool_label[$v]}: peak at $mem_small / $mem_large (KiB) | bytes per file |"
      rule+="---:|---:|"
    done
    echo "$header"
    echo "$rule"
    for scenario in first nochange changed; do
      row="| ${scenario_name[$scenario]} |"
      for v in "${variants[@]}"; do
        per=$(per_file "$scenario" "$v" "$mem_small" "$mem_large")
        row+=" $(med rss "$scenario warm $mem_small $v") / $(med rss "$scenario warm $mem_large $v") | $per |"
        if [ "$per" != – ] && { [ -z "${worst_per_file[$v]:-}" ] || [ "$per" -gt "${worst_per_file[$v]}" ]; }; then
          worst_per_file[$v]=$per
        fi
      done
      echo "$row"
    done
  fi

  echo
  echo "## Targets"
  echo
  echo "Each figure for the program's default$([ ${#variants[@]} -gt 1 ] && echo ' number of copy workers')."
  echo
  echo "| Target | Figure | |"
  echo "|---|---:|---|"
  for size in "${sizes[@]}"; do
    [ "$size" = 20000 ] && [ "$quick" = 0 ] && continue
    nw=$(ratio "$(med wall "nochange warm $size wexan")" "$(med wall "nochange warm $size rsync")")
    echo "| no change at most 0.3x rsync, $size files, warm | ${nw}x | $(verdict "$nw" 0.3) |"
    if [ -n "$(med wall "nochange cold $size rsync")" ]; then
      nc=$(ratio "$(med wall "nochange cold $size wexan")" "$(med wall "nochange cold $size rsync")")
      echo "| no change at most 0.4x rsync, $size files, cold | ${nc}x | $(verdict "$nc" 0.4) |"
    fi
    if [ "$size" != 1000000 ]; then
      for cache in warm cold; do
        [ -n "$(med wall "first $cache $size cp")" ] || continue
        fr=$(ratio "$(med wall "first $cache $size wexan")" "$(med wall "first $cache $size cp")")
        echo "| first mirror at most 0.5x cp -a, $size files, $cache | ${fr}x | $(verdict "$fr" 0.5) |"
      done
    fi
    cr=$(ratio "$(med wall "changed warm $size wexan")" "$(med wall "changed warm $size rsync")")
    echo "| 1% changed + 1% deleted at most 0.4x rsync, $size files | ${cr}x | $(verdict "$cr" 0.4) |"
  done
  # Equal within one block of the file system: where the last extent ends inside a block, or
  # the file system keeps a block of its own for the file's extent tree, the two differ by it.
  block_kib=$(($(stat -f -c %S "$work") / 1024))
  ((block_kib > 0)) || block_kib=1
  sparse_equal="**missed**"
  sparse_diff=$((disk_kib[wexan] - disk_kib[source]))
  ((sparse_diff < 0)) && sparse_diff=$((-sparse_diff))
  ((sparse_diff <= block_kib)) && sparse_equal="met"
  echo "| sparse file: size on disk equal to the source's, within one block ($block_kib KiB) | $(mib "${disk_kib[wexan]}") / $(mib "${disk_kib[source]}") MiB | $sparse_equal |"
  # The program ends with its copy on the disk: the peer does too.
  sr=$(ratio "$(med wall "sparse warm 1 wexan")" "$(med wall "sparse warm 1 cp-sync")")
  echo "| sparse file: time at most 2x cp -a + sync -f | ${sr}x | $(verdict "$sr" 2) |"
  if [ "$quick" = 0 ]; then
    echo "| at most 200 bytes per file beyond the start size, $mem_small to $mem_large files (worst scenario) | ${worst_per_file[wexan]:-–} B | $(verdict "${worst_per_file[wexan]:-}" 200) |"
  fi
  # What the profiles found, kept by hand beside this script.
  if [ -f "$repo/bench/benchmark_notes.md" ]; then
    echo
    cat "$repo/bench/benchmark_notes.md"
  fi
} >"$out.tmp"
mv "$out.tmp" "$out"
log "wrote $out"
