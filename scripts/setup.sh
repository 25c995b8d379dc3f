#!/usr/bin/env bash
# setup.sh [--program|--packages] [CMAKE_OPTION...]: installs the Debian packages that are missing,
# then configures and builds into build/ (WEXAN_BUILD_DIR). Safe to run again.
#   (default)   everything the tests need as well, and builds every target: used by test.sh.
#   --program   only what building and running the program needs, and builds the program alone:
#               used by start.sh, so that the window opens without the test programs being built.
#   --packages  everything the tests need, and nothing built: used by sanitize.sh, which builds
#               elsewhere.
# Both configure the build folder alike (the tests stay configured), so start.sh and test.sh share
# it: each builds only what the other has not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."

program_only=false
packages_only=false
if [ "${1:-}" = --program ]; then
  program_only=true
  shift
elif [ "${1:-}" = --packages ]; then
  packages_only=true
  shift
fi

# Building and running the program (GoogleTest too: the build folder is configured with the tests).
# The Qt 6 Linguist tools are lupdate and lrelease (qt6-l10n-tools) and the CMake package that
# finds them, find_package(Qt6 COMPONENTS LinguistTools) (qt6-tools-dev), for the translations.
program_packages=(
  build-essential cmake g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n qt6-qpa-plugins xdg-utils
  qt6-tools-dev qt6-l10n-tools
  googletest libgtest-dev
  fonts-ipafont-gothic
)
# What only the tests use: a real X server and its tools, the peers and tools the tests compare
# with or run, a session bus with the accessibility bus and registry and Python's AT-SPI client
# (reading the windows as a screen reader does), and the validators of the packaging checks.
test_packages=(
  xvfb xauth xdotool x11-utils
  rsync time
  dbus-daemon
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-gi
  exfatprogs exfat-fuse fuse3
  openssh-server sshfs
  desktop-file-utils appstream lintian man-db systemd
)
packages=("${program_packages[@]}")
$program_only || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

$packages_only && exit 0

build_dir=${WEXAN_BUILD_DIR:-build}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DWEXAN_WARNINGS_AS_ERRORS=ON)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${extra[@]}" "$@"
targets=()
$program_only && targets=(--target wexan-backup)
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
