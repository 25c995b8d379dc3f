#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need (only those missing),
# then configures and builds into build/. Used by start.sh and test.sh; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n qt6-qpa-plugins xdg-utils
  googletest libgtest-dev
  fonts-ipafont-gothic
  xvfb xauth xdotool x11-utils
  rsync time
  dbus-daemon
  exfatprogs exfat-fuse fuse3
  desktop-file-utils appstream lintian man-db systemd
)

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

build_dir=${WEXAN_BUILD_DIR:-build}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DWEXAN_WARNINGS_AS_ERRORS=ON)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "${extra[@]}" "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
