#!/usr/bin/env bash
# Runs every test: C++ unit tests, then the end-to-end tests through real cargo.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$VORN_ROOT/scripts/build.sh"
ctest --test-dir "$VORN_BUILD_DIR" --output-on-failure -j"$(nproc)"
if [ -x "$VORN_ROOT/tests/run-e2e.sh" ]; then
  "$VORN_ROOT/tests/run-e2e.sh"
fi
