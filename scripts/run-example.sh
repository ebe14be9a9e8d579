#!/usr/bin/env bash
# The main job: installs what is missing, builds the C++ libraries, then runs
# the tests of examples/migrate-demo (a `#[vorn::test]` test with a fixture)
# and runs the program, which embeds its migrations directory at compile time
# with `vorn::migrate!` and prints what was embedded, maps rows with the
# derives, and runs three query-macro statements from its committed cache files.
set -euo pipefail
source "$(dirname "$0")/env.sh"
mkdir -p "$VORN_BUILD_DIR"
VORN_BUILD_DIR=$(cd "$VORN_BUILD_DIR" && pwd -P)
export VORN_BUILD_DIR
bash "$VORN_ROOT/scripts/install-deps.sh"
bash "$VORN_ROOT/scripts/build.sh"
# The macros crate links the libraries of this CMake build instead of building its own.
export VORN_CPP_BUILD_DIR=$VORN_BUILD_DIR
export CARGO_TARGET_DIR=$VORN_BUILD_DIR/cargo-target
cd "$VORN_ROOT/examples/migrate-demo"
cargo test --offline --quiet
exec cargo run --offline --quiet
