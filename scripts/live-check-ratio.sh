#!/usr/bin/env bash
# What a live query macro costs in a user's build: times `cargo check` of a
# generated crate with 300 `vorn::query!` calls described live against a
# private MariaDB server, against the same crate built offline from the cache
# files that a live build of it wrote, the two alternating in one run; and,
# against the same server in the same run, the C client's describe time per
# statement (build/vorn_describe_bench). The live build's extra time per
# query should stay within 1.2x of that: one connection, reused, and nothing
# else paid per query.
#
# Usage: scripts/live-check-ratio.sh [RUNS]   (default 11; the median of each
# round's difference is taken)
# Runs on cores ${VORN_BENCH_CORES:-11-14}, the server too; uses the server of
# VORN_TEST_MYSQL_* when one is given, else starts one (scripts/with-mariadb.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
cores=${VORN_BENCH_CORES:-11-14}
# The describe benchmark links Debian's C client.
VORN_WITH_BENCH_PEERS=1 bash "$VORN_ROOT/scripts/install-deps.sh"
if [ -z "${VORN_TEST_MYSQL_PORT:-}" ]; then
  exec taskset -c "$cores" bash "$VORN_ROOT/scripts/with-mariadb.sh" bash "$0" "$@"
fi
runs=${1:-11}
root=$(cd "$VORN_ROOT" && pwd -P)
mkdir -p "$VORN_BUILD_DIR"
build=$(cd "$VORN_BUILD_DIR" && pwd -P)
work=$build/live-check-ratio
rm -rf "$work" && mkdir -p "$work/crate/src" "$work/crate/.vorn"

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vorn_bridge vorn_describe_bench >/dev/null

export VORN_CPP_BUILD_DIR=$build CARGO_TARGET_DIR=$work/target CARGO_TERM_COLOR=never
unset DATABASE_URL VORN_OFFLINE VORN_OFFLINE_DIR RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_ENCODED_RUSTFLAGS

cat >"$work/crate/Cargo.toml" <<TOML
[package]
name = "live-check-ratio"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vorn = { path = "$root/tests/vorn" }

[workspace]
TOML

# 300 statements over 300 tables, and their schema.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
calls, tables = [], []
for i in range(300):
    tables.append(f"CREATE TABLE users_{i} (id BIGINT NOT NULL PRIMARY KEY, name VARCHAR(100) NOT NULL, "
                  f"email VARCHAR(255), score DOUBLE, status VARCHAR(20) NOT NULL);")
    sql = f"SELECT id, name, email, score FROM users_{i} WHERE id = ? AND status = ?"
    calls.append(f'pub fn q{i}(id: i64, status: &str) -> usize {{\n'
                 f'    let q = vorn::query!("{sql}", id, status);\n    q.sql().len()\n}}\n')
with open(f"{work}/crate/src/lib.rs", "w") as f:
    f.write("#![allow(dead_code)]\n\n" + "\n".join(calls))
with open(f"{work}/schema.sql", "w") as f:
    f.write("\n".join(tables) + "\n")
PY
db=vorn_live_check_ratio
sql=$root/tests/tools/test-sql.sh
"$sql" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
"$sql" "$db" <"$work/schema.sql"
url="${VORN_TEST_MYSQL_URL%/*}/$db"

check() { # ENV...: one `cargo check` of the crate after a touch
  touch "$work/crate/src/lib.rs"
  (cd "$work/crate" && taskset -c "$cores" env "$@" cargo check --offline --quiet)
}
# Dependencies first, and the live build that writes the cache files.
check DATABASE_URL="$url" VORN_OFFLINE_DIR="$work/crate/.vorn" ||
  { echo "the live build of the crate failed" >&2; exit 1; }
[ "$(ls "$work/crate/.vorn" | wc -l)" -eq 300 ] || { echo "the live build wrote no 300 cache files" >&2; exit 1; }

time_check() { # ENV...: milliseconds of one `cargo check`
  local start end
  start=$(date +%s%N)
  check "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The C client of the describe benchmark talks plain TCP, so the compared
# live build does too; the default (TLS when the server offers it, as this
# one does) is timed alongside, for the record.
# The compiler's own time of macro expansion (where the query macros run),
# in microseconds, from -Ztime-passes (RUSTC_BOOTSTRAP: measurement only):
# the rest of the build, whose noise is most of the whole's, is left out.
expand_us() { # ENV...
  touch "$work/crate/src/lib.rs"
  # Its own target folder: cargo rebuilds the dependencies when
  # RUSTC_BOOTSTRAP changes, which would land in the next `cargo check`.
  (cd "$work/crate" && taskset -c "$cores" env RUSTC_BOOTSTRAP=1 CARGO_TARGET_DIR="$work/target-passes" "$@" \
    cargo rustc --offline --quiet --lib --profile=check -- -Ztime-passes 2>&1) |
    awk '$NF == "macro_expand_crate" { printf "%d\n", $2 * 1000000 }'
}

expand_us VORN_OFFLINE=true >/dev/null  # its dependencies
live_times=() offline_times=() tls_times=() live_expand=() offline_expand=()
for _ in $(seq "$runs"); do
  live_times+=("$(time_check DATABASE_URL="$url?ssl-mode=disabled")")
  offline_times+=("$(time_check VORN_OFFLINE=true)")
  tls_times+=("$(time_check DATABASE_URL="$url")")
  live_expand+=("$(expand_us DATABASE_URL="$url?ssl-mode=disabled")")
  offline_expand+=("$(expand_us VORN_OFFLINE=true)")
done
live_ms=$(printf '%s\n' "${live_times[@]}" | median)
offline_ms=$(printf '%s\n' "${offline_times[@]}" | median)
tls_ms=$(printf '%s\n' "${tls_times[@]}" | median)
# The differences within each round, whose builds ran back to back: drift of
# the machine between rounds cancels out of them.
paired() { # SERIES BASE: the median of SERIES[i] - BASE[i]
  local -n series=$1 base=$2
  for i in "${!series[@]}"; do echo $((series[i] - base[i])); done | median
}
live_extra_ms=$(paired live_times offline_times)
tls_extra_ms=$(paired tls_times offline_times)
expand_extra_us=$(paired live_expand offline_expand)

# The C client's describe per statement on this server, now.
taskset -c "$cores" "$build/vorn_describe_bench" --benchmark_filter=BM_DescribeAgainstTheCClient --benchmark_format=json \
  >"$work/describe.json" 2>"$work/describe.err" || { cat "$work/describe.err" >&2; exit 1; }
read -r c_us vorn_us ping_us < <(python3 -c '
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print(b["c_client_us"], b["vorn_us"], b["ping_us"])' "$work/describe.json")

echo "cargo check, 300 query calls (median of $runs):"
echo "  live, plain TCP:       ${live_ms} ms   (${live_times[*]})"
echo "  offline (cache files): ${offline_ms} ms   (${offline_times[*]})"
echo "  live, TLS (default):   ${tls_ms} ms   (${tls_times[*]})"
echo "macro expansion of the crate (-Ztime-passes, median of $runs):"
echo "  live, plain TCP:       $(printf '%s\n' "${live_expand[@]}" | median) us   (${live_expand[*]})"
echo "  offline (cache files): $(printf '%s\n' "${offline_expand[@]}" | median) us   (${offline_expand[*]})"
awk -v l="$live_extra_ms" -v t="$tls_extra_ms" -v x="$expand_extra_us" -v c="$c_us" -v v="$vorn_us" -v p="$ping_us" 'BEGIN {
  printf "live extra per query (median of the rounds'"'"' differences):\n"
  printf "  cargo check:           %.1f us plain, %.1f us TLS\n", l * 1000 / 300, t * 1000 / 300
  printf "  macro expansion:       %.1f us plain\n", x / 300
  printf "describe per statement, same server: C client %.1f us, vorn %.1f us (one round trip %.1f us)\n", c, v, p
  printf "  ratio to the C client: %.3f by cargo check, %.3f by macro expansion (target: at most 1.2)\n", l * 1000 / 300 / c, x / 300 / c
}'
