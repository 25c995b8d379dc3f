#!/usr/bin/env bash
# Lists the patterns of a large settings file with the headless runner and reports the time and
# the peak memory: by default 2,400,000 small sections (about 100 MB), written under a
# temporary folder unless it is there already. Listing reads the file once, so its time grows with
# the file's size alone. Arguments: [SECTIONS].
# Environment: WEXAN_BENCH_BUILD (build folder, default build-bench), WEXAN_BENCH_SETTINGS (the file).
set -euo pipefail
cd "$(dirname "$0")/.."

sections=${1:-2400000}
build_dir=${WEXAN_BENCH_BUILD:-build-bench}
file=${WEXAN_BENCH_SETTINGS:-${TMPDIR:-/tmp}/wexan-bench-settings-$sections.ini}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DWEXAN_BUILD_BENCH=ON -DWEXAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --parallel 4 --target wexan-backup >/dev/null

if [ ! -f "$file.complete" ]; then
  rm -f "$file" "$file.complete"
  awk -v n="$sections" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "[%d]\nName=p%d\nFrom=/s/%d\nTo=/d/%d\n", i, i, i, i
    }
  }' >"$file"
  touch "$file.complete"
fi

echo "settings file: $(stat -c %s "$file") bytes, $sections sections"
/usr/bin/time -f "list: %e s elapsed, %M KiB peak memory" \
  "$build_dir/src/app/wexan-backup" --settings "$file" --list | wc -l | sed 's/$/ patterns listed/'
