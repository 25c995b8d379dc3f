#!/usr/bin/env bash
# Installs what the program needs and builds it alone (see setup.sh --program; the tests are built
# by test.sh), then starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --program >&2
exec "${WEXAN_BUILD_DIR:-build}/src/app/wexan-backup" "$@"
