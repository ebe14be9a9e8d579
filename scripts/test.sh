#!/usr/bin/env bash
# Runs every test: C++ unit tests, the end-to-end tests through real cargo, then
# the sanitizer pass (the C++ tree built with ASan+UBSan in its own folder: the
# unit tests again, and a few seconds of every fuzz target; scripts/fuzz.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$VORN_ROOT/scripts/build.sh"
ctest --test-dir "$VORN_BUILD_DIR" --output-on-failure -j"$(nproc)"
if [ -x "$VORN_ROOT/tests/run-e2e.sh" ]; then
  "$VORN_ROOT/tests/run-e2e.sh"
fi
bash "$VORN_ROOT/scripts/fuzz.sh" check
