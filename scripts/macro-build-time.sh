#!/usr/bin/env bash
# How long a clean `cargo build --release` of the macro crate takes, as a
# user's first build: cargo runs the build script, which configures and
# builds the C++ library (Release) under the target folder. Prints the wall
# time, then each unity batch's compile time and the sum (the CPU work),
# slowest first.
#
# Usage: scripts/macro-build-time.sh [JOBS]   (default 8; the build script uses at most 8)
# VORN_BENCH_CPUS: the cores to run on (default: any).
set -euo pipefail
source "$(dirname "$0")/env.sh"
jobs=${1:-8}
target=$(mktemp -d)
trap 'rm -rf "$target"' EXIT
unset VORN_CPP_BUILD_DIR RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_ENCODED_RUSTFLAGS
pin=()
[ -n "${VORN_BENCH_CPUS:-}" ] && pin=(taskset -c "$VORN_BENCH_CPUS")
start=$(date +%s%N)
CARGO_TARGET_DIR=$target "${pin[@]}" cargo build --offline --release --quiet -j "$jobs" \
  --manifest-path "$VORN_ROOT/macros/Cargo.toml"
end=$(date +%s%N)
log=$(ls "$target"/release/build/vorn-macros-*/out/cpp/.ninja_log)
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { n = $4; sub(/.*\//, "", n); t[n] = $2 - $1 }
  END { for (n in t) { printf "  %6.1f s  %s\n", t[n] / 1000, n; s += t[n] } printf "  %6.1f s  (sum)\n", s / 1000 }' \
  "$log" | sort -rn
awk -v ms=$(((end - start) / 1000000)) -v j="$jobs" 'BEGIN { printf "clean release build of macros/ with %d jobs: %.1f s\n", j, ms / 1000 }'
