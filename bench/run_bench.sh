#!/usr/bin/env bash
# The published benchmark: the headless run of wexan-backup against `rsync -a --delete` and
# `cp -a` over the same generated trees, in the same run, and the window (offscreen) where the
# build offers its benchmark driver. Writes the machine's description and a table of median times,
# ratios and peak resident memory to docs/benchmarks.md (or --out FILE).
#
# Scenarios, at 20,000 files in 1,000 folders and 100,000 files in 5,000 folders (fixed seeds):
#   first     mirror into an empty destination
#   nochange  a second run over each tool's own mirror, nothing changed
#   changed   a run after 1% of the files changed and 1% deleted: make_tree's mutate mode applied
#             once to a copy of the source; every tool runs from that copy into a fresh mirror of
#             the original source
# Every timed run is preceded by `sync` (not timed), so that no tool pays for the write-back of
# the run before. Caches stay warm: the source is read once before the timed runs, and dropping
# the caches would slow down everyone else on a shared machine.
# Needs bash, GNU time (/usr/bin/time), rsync, coreutils; no python.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/run_bench.sh [--quick] [--reps N] [--out FILE] [--work DIR] [--keep]

  --quick      20,000 files only, 3 repetitions, and the table goes to
               <build>/benchmarks-quick.md instead of docs/benchmarks.md
  --reps N     repetitions of every timed run (default 5; the median is reported)
  --out FILE   where to write the table (default docs/benchmarks.md)
  --work DIR   folder for the trees (default: a new folder under $TMPDIR or /tmp); it must be
               on the file system to be measured, and is removed at the end unless --keep
  --keep       keep the work folder

Environment: WEXAN_RUNBENCH_BUILD (build folder, default build-runbench).
EOF
}

cd "$(dirname "$0")/.."
repo=$(pwd)

quick=0
reps=5
out=""
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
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

for tool in /usr/bin/time rsync cp; do
  command -v "$tool" >/dev/null || { echo "run_bench.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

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
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$repo" diff --quiet HEAD -- src 2>/dev/null || commit+=" with uncommitted changes under src/"
make_tree="$build/bench/make_tree"
wexan="$build/src/app/wexan-backup"
ui_bench="$build/bench/ui_bench"

# ------------------------------------------------------------------------------------------------
# Work folder

if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/wexan-runbench.XXXXXX")
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
fi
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

# Results: "scenario size tool" -> space-separated values, one per repetition.
declare -A wall cpu rss per_file

# measure SCENARIO SIZE TOOL COMMAND...: one timed run; stdout and stderr go to files in the work
# folder. Wall time is taken around the whole command with nanosecond clock readings (GNU time's
# %e has only hundredths); CPU time and peak resident size come from GNU time.
measure() {
  local scenario=$1 size=$2 tool=$3
  shift 3
  local key="$scenario $size $tool"
  local base="$work/out/$scenario-$size-$tool"
  sync
  local t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$base.time" "$@" >"$base.stdout" 2>"$base.stderr"; then
    echo "run_bench.sh: $tool failed in $scenario at $size files:" >&2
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

# ------------------------------------------------------------------------------------------------
# The runs

if [ "$quick" = 1 ]; then
  sizes=(20000)
else
  sizes=(20000 100000)
fi
declare -A folders=([20000]=1000 [100000]=5000)
tree_seed=1
mutate_seed=101

# The program's resident size at start: a run over an empty source (start and end line only).
mkdir -p "$work/empty-src" "$work/empty-dst"
write_settings "$work/ini/empty.ini" "$work/empty-src" "$work/empty-dst"
for ((r = 0; r < reps; r++)); do
  measure start 0 wexan "$wexan" --run 1 --settings "$work/ini/empty.ini"
done

for size in "${sizes[@]}"; do
  src="$work/src-$size"
  mut="$work/mut-$size"
  log "$size files: writing the trees"
  "$make_tree" --seed "$tree_seed" --files "$size" --folders "${folders[$size]}" "$src" >"$work/out/tree-$size.txt"
  cp -a "$src/." "$mut/"
  "$make_tree" --mutate --change-percent 1 --delete-percent 1 --seed "$mutate_seed" "$mut" \
    >"$work/out/mutate-$size.txt"
  # Warm caches: every source byte read once before the timed runs.
  find "$src" "$mut" -type f -exec cat {} + >/dev/null

  for tool in wexan rsync cp; do mkdir -p "$work/first-$size-$tool"; done
  write_settings "$work/ini/first-$size.ini" "$src" "$work/first-$size-wexan"
  write_settings "$work/ini/changed-$size.ini" "$mut" "$work/changed-$size-wexan"

  log "$size files: first mirror"
  for ((r = 0; r < reps; r++)); do
    for tool in $(rotate "$r" wexan rsync cp); do
      dst="$work/first-$size-$tool"
      rm -rf "$dst"
      mkdir "$dst"
      case $tool in
        wexan) measure first "$size" wexan "$wexan" --run 1 --settings "$work/ini/first-$size.ini" ;;
        rsync) measure first "$size" rsync rsync -a --delete "$src/" "$dst/" ;;
        cp) measure first "$size" cp cp -a "$src/." "$dst/" ;;
      esac
    done
  done
  for tool in wexan rsync cp; do check_mirror "$src" "$work/first-$size-$tool" "$tool (first mirror)"; done
  rm -rf "$work/first-$size-cp"

  log "$size files: no change"
  for ((r = 0; r < reps; r++)); do
    for tool in $(rotate "$r" wexan rsync); do
      dst="$work/first-$size-$tool"
      case $tool in
        wexan) measure nochange "$size" wexan "$wexan" --run 1 --settings "$work/ini/first-$size.ini" ;;
        rsync) measure nochange "$size" rsync rsync -a --delete "$src/" "$dst/" ;;
      esac
    done
  done
  for tool in wexan rsync; do check_mirror "$src" "$work/first-$size-$tool" "$tool (no change)"; done

  log "$size files: 1% changed, 1% deleted"
  for tool in wexan rsync; do mv "$work/first-$size-$tool" "$work/changed-$size-$tool"; done
  for ((r = 0; r < reps; r++)); do
    for tool in $(rotate "$r" wexan rsync); do
      dst="$work/changed-$size-$tool"
      # Back to a mirror of the original source (not timed); only the changed files move.
      rsync -a --delete "$src/" "$dst/"
      case $tool in
        wexan) measure changed "$size" wexan "$wexan" --run 1 --settings "$work/ini/changed-$size.ini" ;;
        rsync) measure changed "$size" rsync rsync -a --delete "$mut/" "$dst/" ;;
      esac
      check_mirror "$mut" "$dst" "$tool (after the change)"
    done
  done

  if [ "$size" = 20000 ] && [ "$has_ui_bench" = 1 ]; then
    log "$size files: the window (offscreen)"
    mkdir -p "$work/window-$size"
    write_settings "$work/ini/window-$size.ini" "$src" "$work/window-$size"
    for scenario in first nochange; do
      for ((r = 0; r < reps; r++)); do
        if [ "$scenario" = first ]; then
          rm -rf "$work/window-$size"
          mkdir "$work/window-$size"
        fi
        measure "$scenario" "$size" window env QT_QPA_PLATFORM=offscreen \
          "$ui_bench" --run 1 --settings "$work/ini/window-$size.ini"
      done
      check_mirror "$src" "$work/window-$size" "the window ($scenario)"
    done
    rm -rf "$work/window-$size"
  fi

  rm -rf "$work/changed-$size-wexan" "$work/changed-$size-rsync" "$mut" "$src"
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

cpu_model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
mem_total=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
fs_type=$(df -T "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }')
declare -A scenario_name=(
  [first]="first mirror into an empty destination"
  [nochange]="second run, nothing changed"
  [changed]="after 1% changed and 1% deleted"
)

size_label() { [ "$1" = 20000 ] && echo "20,000 files in 1,000 folders" || echo "100,000 files in 5,000 folders"; }

start_rss=$(med rss "start 0 wexan")
{
  echo "# Benchmarks"
  echo
  echo "Written by \`bench/run_bench.sh$([ "$quick" = 1 ] && echo ' --quick')\` on $(date '+%Y-%m-%d'), program at commit $commit."
  echo "Run it again with \`bench/run_bench.sh\` (about a quarter of an hour; \`--quick\`: 20,000 files only)."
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
  echo "- $reps repetitions of every timed run; the tables show the median. The order of the tools"
  echo "  turns from repetition to repetition. Times are wall-clock seconds."
  echo "- Warm caches: the sources are read once before the timed runs, and the caches are never"
  echo "  dropped (that would slow down everyone else on this shared machine). Every timed run is"
  echo "  preceded by an untimed \`sync\`, so no tool pays for the write-back of the run before."
  echo "- Peak resident memory: \`/usr/bin/time -f %M\`, the largest single process of the command"
  echo "  (rsync runs as two or three processes)."
  echo "- After every scenario each destination is checked with \`rsync -a --delete -n -i\`: it must"
  echo "  hold exactly the source's files, links and folders with equal sizes, times and permission"
  echo "  bits (the top folder's own time excepted: the program leaves it alone)."
  echo "- \`cp -a\` takes part in the first mirror only: it has no notion of an unchanged file, so on"
  echo "  an existing mirror it copies every file again (its first-mirror time, near enough), and it"
  echo "  never deletes what the source no longer holds, so it cannot bring a mirror up to date."
  for size in "${sizes[@]}"; do
    echo
    echo "## $(size_label "$size")"
    echo
    echo "| Scenario | wexan-backup (s) | rsync (s) | cp -a (s) | wexan/rsync | wexan/cp | peak RSS wexan / rsync / cp (MiB) |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    for scenario in first nochange changed; do
      w=$(med wall "$scenario $size wexan")
      r=$(med wall "$scenario $size rsync")
      c=$(med wall "$scenario $size cp")
      echo "| ${scenario_name[$scenario]} | $(seconds "$w") | $(seconds "$r") | $(seconds "$c") | $(ratio "$w" "$r") | $(ratio "$w" "$c") | $(mib "$(med rss "$scenario $size wexan")") / $(mib "$(med rss "$scenario $size rsync")") / $(mib "$(med rss "$scenario $size cp")") |"
    done
    if [ "$size" = 20000 ]; then
      for scenario in first nochange; do
        w=$(med wall "$scenario $size window")
        [ -n "$w" ] || continue
        echo "| the window (offscreen): ${scenario_name[$scenario]} | $(seconds "$w") | $(seconds "$(med wall "$scenario $size rsync")") | $(seconds "$(med wall "$scenario $size cp")") | $(ratio "$w" "$(med wall "$scenario $size rsync")") | $(ratio "$w" "$(med wall "$scenario $size cp")") | $(mib "$(med rss "$scenario $size window")") / – / – |"
      done
    fi
    echo
    echo "CPU time (user + system, s, median):"
    echo
    echo "| Scenario | wexan-backup | rsync | cp -a |"
    echo "|---|---:|---:|---:|"
    for scenario in first nochange changed; do
      echo "| ${scenario_name[$scenario]} | $(seconds "$(med cpu "$scenario $size wexan")") | $(seconds "$(med cpu "$scenario $size rsync")") | $(seconds "$(med cpu "$scenario $size cp")") |"
    done
  done
  if [ "$has_ui_bench" = 0 ]; then
    echo
    echo "The window rows are missing: this build has no \`ui_bench\` target to run the window on a"
    echo "pattern without a user."
  fi

  echo
  echo "## Memory per file"
  echo
  echo "The program's peak resident size in a run over an empty source (its size at start):"
  echo "$(mib "$start_rss") MiB."
  if [ "$quick" = 0 ]; then
    echo
    echo "| Scenario | peak RSS, 20,000 files (KiB) | peak RSS, 100,000 files (KiB) | bytes per file beyond the start size |"
    echo "|---|---:|---:|---:|"
    for scenario in first nochange changed; do
      small=$(med rss "$scenario 20000 wexan")
      large=$(med rss "$scenario 100000 wexan")
      per=$(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.0f", (b - a) * 1024 / 80000 }')
      echo "| ${scenario_name[$scenario]} | $small | $large | $per |"
      per_file[$scenario]=$per
    done
    echo
    echo "Bytes per file: the difference between the two peak sizes divided by the 80,000 files between them."
  fi

  echo
  echo "## Targets"
  echo
  echo "| Target | Figure | |"
  echo "|---|---:|---|"
  for size in "${sizes[@]}"; do
    nr=$(ratio "$(med wall "nochange $size wexan")" "$(med wall "nochange $size rsync")")
    fr=$(ratio "$(med wall "first $size wexan")" "$(med wall "first $size cp")")
    echo "| no change at most 0.8x rsync, $size files | ${nr}x | $(verdict "$nr" 0.8) |"
    echo "| first mirror at most 1.0x cp -a, $size files | ${fr}x | $(verdict "$fr" 1.0) |"
  done
  if [ "$quick" = 0 ]; then
    worst=$(printf '%s\n' "${per_file[@]}" | sort -n | tail -1)
    echo "| at most 300 bytes per file beyond the start size (worst scenario) | $worst B | $(verdict "$worst" 300) |"
  fi
  # What the profiles found, kept by hand beside this script.
  if [ -f "$repo/bench/benchmark_notes.md" ]; then
    echo
    cat "$repo/bench/benchmark_notes.md"
  fi
} >"$out.tmp"
mv "$out.tmp" "$out"
log "wrote $out"
