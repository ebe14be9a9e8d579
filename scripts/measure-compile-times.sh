#!/usr/bin/env bash
# Measures how long each library source takes to compile alone (Release, one
# unit per file, in $VORN_BUILD_DIR/compile-times) and writes the weights that
# balance the unity batches to cmake/compile-times.txt. Run it again when a
# file's weight changes much (a new heavy file, a split); a file not listed
# weighs 5000 ms meanwhile. Times taken under load are inflated alike, which
# keeps them comparable.
#
# Usage: scripts/measure-compile-times.sh   (CMAKE_BUILD_PARALLEL_LEVEL: jobs, default 5)
set -euo pipefail
source "$(dirname "$0")/env.sh"
dir=$VORN_BUILD_DIR/compile-times
rm -rf "$dir"
cmake -S "$VORN_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_UNITY_BUILD=OFF \
  -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_BENCHMARKS=OFF -DVORN_BUILD_FUZZ=OFF >/dev/null
cmake --build "$dir" --target vorn_bridge -j "${CMAKE_BUILD_PARALLEL_LEVEL:-5}" >/dev/null
{
  echo "# Compile time in ms of each library source compiled alone (Release, one unit per file),"
  echo "# the weights that balance the unity batches (CMakeLists.txt, vorn_unity_batches)."
  echo "# Written by scripts/measure-compile-times.sh; a file not listed weighs 5000."
  # .ninja_log: start, end, mtime, output, hash; object files are DIR/SOURCE.o.
  awk -F'\t' '!/^#/ && $4 ~ /\.cpp\.o$/ {
      src = $4; sub(/^CMakeFiles\/[^\/]*\.dir\//, "", src); sub(/\.o$/, "", src)
      ms[src] = $2 - $1
    } END { for (s in ms) printf "%d\t%s\n", ms[s], s }' "$dir/.ninja_log" | sort -t$'\t' -k2
} >"$VORN_ROOT/cmake/compile-times.txt"
echo "wrote $VORN_ROOT/cmake/compile-times.txt"
