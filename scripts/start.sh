#!/usr/bin/env bash
# Sets everything up (see setup.sh) and starts the program; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
exec "${WEXAN_BUILD_DIR:-build}/src/app/wexan-backup" "$@"
