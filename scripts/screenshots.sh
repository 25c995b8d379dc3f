#!/usr/bin/env bash
# Regenerates the pictures of the program's windows, drawn on a real X server (Xvfb) with the
# program's fonts, in each of its languages: Japanese into docs/screenshots/, English into
# docs/screenshots/en/ (the same file names), dates in that language's locale. Builds what it
# needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WEXAN_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  ./scripts/setup.sh
fi
cmake --build "$build_dir" --target wexan_screenshots --parallel "$(nproc)"

# draw LANGUAGE LOCALE FOLDER: the language comes from LANGUAGE before the locale, as Qt reads
# them (QLocale::uiLanguages), so LANGUAGE is set for each; Qt takes the locale's name from the
# variables themselves, so the locale need not be generated (locale-gen) for this.
draw() {
  mkdir -p "$3"
  LANGUAGE=$1 LC_ALL=$2 LANG=$2 QT_QPA_PLATFORM=xcb \
    tests/support/with_x_server.sh -s "-screen 0 1280x1024x24 -dpi 96" "$build_dir/tests/ui/wexan_screenshots" "$3"
  ls -1 "$3"/*.png
}
draw ja ja_JP.UTF-8 docs/screenshots
draw en en_US.UTF-8 docs/screenshots/en
