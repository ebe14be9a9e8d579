#!/usr/bin/env bash
# The connect benchmark: vorn's connection phase next to Debian's C client,
# against a private MariaDB server, pinned to the benchmark cores.
#   scripts/connect-bench.sh [BENCHMARK ARGS...]
# Installs libmariadb-dev (the benchmark's peer only), builds
# build/vorn_connect_bench and runs it next to scripts/with-mariadb.sh's server
# on cores ${VORN_BENCH_CORES:-11-14} (the server too).
set -euo pipefail
source "$(dirname "$0")/env.sh"
VORN_WITH_BENCH_PEERS=1 bash "$VORN_ROOT/scripts/install-deps.sh"
cmake -S "$VORN_ROOT" -B "$VORN_BUILD_DIR" -G Ninja >/dev/null
cmake --build "$VORN_BUILD_DIR" --target vorn_connect_bench
exec taskset -c "${VORN_BENCH_CORES:-11-14}" bash "$VORN_ROOT/scripts/with-mariadb.sh" \
  "$VORN_BUILD_DIR/vorn_connect_bench" "$@"
