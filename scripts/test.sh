#!/usr/bin/env bash
# Sets everything up and builds every target, test programs included (see setup.sh), then runs
# every test with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cd "${WEXAN_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
