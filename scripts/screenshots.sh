#!/usr/bin/env bash
# Regenerates the pictures of the program's windows in docs/screenshots/, drawn on a real X
# server (Xvfb) with the program's fonts and Japanese texts, dates in the Japanese locale. Builds what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WEXAN_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  ./scripts/setup.sh
fi
cmake --build "$build_dir" --target wexan_screenshots --parallel "$(nproc)"
out=docs/screenshots
mkdir -p "$out"
LANG=ja_JP.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build_dir/tests/ui/wexan_screenshots" "$out"
ls -1 "$out"/*.png
