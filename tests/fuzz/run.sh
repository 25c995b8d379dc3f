#!/usr/bin/env bash
# Builds the settings fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in its own build folder and runs it.
#   tests/fuzz/run.sh [SECONDS] [extra libFuzzer flags...]     (default: 60 seconds)
# Findings (crash-*, leak-*, timeout-*) land in build-fuzz/findings/; the corpus grows in
# build-fuzz/corpus/ and is reused by the next run.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
build_dir=${WEXAN_FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DWEXAN_BUILD_TESTS=OFF -DWEXAN_BUILD_FUZZ=ON >/dev/null
cmake --build "$build_dir" --target ini_fuzzer --parallel 4

corpus="$build_dir/corpus"
findings="$build_dir/findings"
mkdir -p "$corpus" "$findings"
# A few well-formed seeds: the edit header (operation, section, key, value) and a file.
if [ -z "$(ls -A "$corpus")" ]; then
  printf '\x00%s\x01%s\x01%s\x01%s' 1 Name Documents \
    $'[1]\nName=Documents\nFrom=/src\nTo=/dst\nSubFolder=True\nOverWrite=True\nFileDelete=False\n' \
    >"$corpus/seed-pattern"
  printf '\x01%s\x01%s\x01%s\x01%s' 2 k v $'; comment\r\n[1]\r\nk = v \r\n\r\n[2]\r\nk=w\r\n[]\r\n' \
    >"$corpus/seed-crlf"
  printf '\x02%s\x01%s\x01%s\x01' 3 To x >"$corpus/seed-cp932"
  printf '[1]\r\nName=\x93\xfa\x96\x7b\x8c\xea\x95\x5c\r\n' >>"$corpus/seed-cp932"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build_dir/tests/fuzz/ini_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus"
