#!/usr/bin/env bash
# Configures and builds the C++ tree (libraries, unit tests, benchmarks) in $VORN_BUILD_DIR.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$VORN_ROOT/scripts/install-deps.sh"
cmake -S "$VORN_ROOT" -B "$VORN_BUILD_DIR" -G Ninja >/dev/null
cmake --build "$VORN_BUILD_DIR"
