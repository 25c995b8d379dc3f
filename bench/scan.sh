#!/usr/bin/env bash
# Builds the benchmarks in their own build folder, writes the scan benchmark's tree (100,000 files
# in 5,000 folders) under a temporary folder unless it is there already, and runs the scan
# benchmark on it. Arguments go to scan_bench (e.g. --runs 11).
# Environment: WEXAN_BENCH_BUILD (build folder, default build-bench), WEXAN_BENCH_TREE (the tree).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${WEXAN_BENCH_BUILD:-build-bench}
tree=${WEXAN_BENCH_TREE:-${TMPDIR:-/tmp}/wexan-bench-scan-s1-f100000-d5000}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DWEXAN_BUILD_BENCH=ON -DWEXAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --parallel 4 --target make_tree scan_bench >/dev/null

if [ ! -f "$tree.complete" ]; then
  rm -rf "$tree" "$tree.complete"
  "$build_dir/bench/make_tree" --seed 1 --files 100000 --folders 5000 "$tree"
  touch "$tree.complete"
fi
"$build_dir/bench/scan_bench" "$@" "$tree"
