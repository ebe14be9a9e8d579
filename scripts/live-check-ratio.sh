#!/usr/bin/env bash
# What a live query macro costs in a user's build: the query crate of
# scripts/check-ratio.sh (benchmarks/check-ratio/crates.py: 300 query calls
# of 1-12 columns and 0-4 parameters) checked against a private MariaDB
# server that holds tables made for its statements, against the same crate
# built offline from the cache files that a live build of it wrote. Rounds of
# back-to-back builds (live over plain TCP, offline, live over TLS, the
# default); per query, the median of the rounds' live-minus-offline
# differences, of the whole `cargo check` and of the compiler's own macro
# expansion time (-Ztime-passes), next to the C client's describe time per
# statement, of the same statements on the same server in the same run
# (build/vorn_describe_bench).
# Target: the live build's extra time per query at most 1.2x that describe:
# one connection, reused, and nothing else paid per query.
#
# Usage: scripts/live-check-ratio.sh [RUNS]   (rounds; default 11)
# Runs on cores ${VORN_BENCH_CPUS:-11-14}, the server too; uses the server of
# VORN_TEST_MYSQL_* when one is given, else starts one (scripts/with-mariadb.sh).
# The macro crate is built as users build it (its build script builds the C++
# library in Release, shared with scripts/check-ratio.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
cpus=${VORN_BENCH_CPUS:-11-14}
# The describe benchmark links Debian's C client.
VORN_WITH_BENCH_PEERS=1 bash "$VORN_ROOT/scripts/install-deps.sh"
if [ -z "${VORN_TEST_MYSQL_PORT:-}" ]; then
  exec taskset -c "$cpus" bash "$VORN_ROOT/scripts/with-mariadb.sh" bash "$0" "$@"
fi
runs=${1:-11}
root=$(cd "$VORN_ROOT" && pwd -P)
mkdir -p "$VORN_BUILD_DIR"
build=$(cd "$VORN_BUILD_DIR" && pwd -P)
work=$build/live-check-ratio
crate=$work/macro

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vorn_print_expansion vorn_describe_bench >/dev/null

unset VORN_CPP_BUILD_DIR DATABASE_URL VORN_OFFLINE VORN_OFFLINE_DIR RUSTFLAGS CARGO_BUILD_RUSTFLAGS \
  CARGO_ENCODED_RUSTFLAGS CARGO_PROFILE_DEV_OPT_LEVEL
export CARGO_TARGET_DIR=$build/check-ratio/target CARGO_TERM_COLOR=never
rm -rf "$work" && mkdir -p "$work"
python3 "$root/benchmarks/check-ratio/crates.py" query "$work" "$root" "$build/vorn_print_expansion" >/dev/null

# The tables of the statements, from the descriptions the generator wrote:
# each column of the SQL type the server describes as that cache type, NOT
# NULL where it is not nullable; the parameters compare with INT columns.
python3 - "$crate/.vorn" >"$work/schema.sql" <<'PY'
import glob, json, re, sys
types = {"LongLong": "BIGINT", "Long": "INT", "Short": "SMALLINT", "Double": "DOUBLE", "Float": "FLOAT",
         "VarString": "VARCHAR(100)", "String": "CHAR(10)"}
for path in sorted(glob.glob(sys.argv[1] + "/*.json")):
    data = json.load(open(path))
    m = re.fullmatch(r"SELECT (.*) FROM (t\d+)(?: WHERE (.*))?", data["query"])
    table, keys = m.group(2), re.findall(r"(k\d+) = \?", m.group(3) or "")
    describe = data["describe"]
    defs = [f"{k} INT" for k in keys]
    for column, nullable in zip(describe["columns"], describe["nullable"]):
        info = column["type_info"]
        flags = info["flags"].split(" | ")
        sql = ("BLOB" if "BINARY" in flags else "TEXT") if info["type"] == "Blob" else types[info["type"]]
        if "UNSIGNED" in flags:
            sql += " UNSIGNED"
        defs.append(f"{column['name']} {sql}{'' if nullable else ' NOT NULL'}")
    print(f"CREATE TABLE {table} ({', '.join(defs)});")
PY
db=vorn_live_check_ratio
sql=$root/tests/tools/test-sql.sh
"$sql" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
"$sql" "$db" <"$work/schema.sql"
url="${VORN_TEST_MYSQL_URL%/*}/$db"

check() { # ENV...: one `cargo check` of the crate after a touch
  touch "$crate/src/lib.rs"
  (cd "$crate" && taskset -c "$cpus" env "$@" cargo check --offline --quiet)
}
# Dependencies first (the macro crate's C++ library among them), and the live
# build that writes the cache files the offline builds read.
rm -rf "$crate/.vorn" && mkdir "$crate/.vorn"
check DATABASE_URL="$url" VORN_OFFLINE_DIR="$crate/.vorn" || { echo "the live build of the crate failed" >&2; exit 1; }
[ "$(ls "$crate/.vorn" | wc -l)" -eq 300 ] || { echo "the live build did not write 300 cache files" >&2; exit 1; }

time_check() { # ENV...: milliseconds of one `cargo check`
  local start end
  start=$(date +%s%N)
  check "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
# The compiler's own time of macro expansion (where the query macros run),
# in microseconds, from -Ztime-passes (RUSTC_BOOTSTRAP: measurement only):
# the rest of the build, whose noise is most of the whole's, is left out. Its
# own target folder: cargo rebuilds the dependencies when RUSTC_BOOTSTRAP
# changes, which would land in the next `cargo check`.
expand_us() { # ENV...
  touch "$crate/src/lib.rs"
  (cd "$crate" && taskset -c "$cpus" env RUSTC_BOOTSTRAP=1 CARGO_TARGET_DIR="$work/target-passes" "$@" \
    cargo rustc --offline --quiet --lib --profile=check -- -Ztime-passes 2>&1) |
    awk '$NF == "macro_expand_crate" { printf "%d\n", $2 * 1000000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

expand_us VORN_OFFLINE=true >/dev/null  # its dependencies
live_times=() offline_times=() tls_times=() live_expand=() offline_expand=()
for _ in $(seq "$runs"); do
  # The C client of the describe benchmark talks plain TCP, so the compared
  # live build does too.
  live_times+=("$(time_check DATABASE_URL="$url?ssl-mode=disabled")")
  offline_times+=("$(time_check VORN_OFFLINE=true)")
  tls_times+=("$(time_check DATABASE_URL="$url")")
  live_expand+=("$(expand_us DATABASE_URL="$url?ssl-mode=disabled")")
  offline_expand+=("$(expand_us VORN_OFFLINE=true)")
done
# The differences within each round, whose builds ran back to back: drift of
# the machine between rounds cancels out of them.
paired() { # SERIES BASE: the median of SERIES[i] - BASE[i]
  local -n series=$1 base=$2
  for i in "${!series[@]}"; do echo $((series[i] - base[i])); done | median
}

# The C client's describe per statement on this server, now, of the same
# 300 statements (and vorn's bare describe of them next to it).
python3 -c '
import glob, json, sys
for p in sorted(glob.glob(sys.argv[1] + "/*.json")): print(json.load(open(p))["query"])' "$crate/.vorn" \
  >"$work/statements.txt"
VORN_TEST_MYSQL_URL=$url VORN_TEST_MYSQL_DATABASE=$db VORN_DESCRIBE_BENCH_STATEMENTS=$work/statements.txt \
  taskset -c "$cpus" "$build/vorn_describe_bench" --benchmark_filter=BM_DescribeAgainstTheCClient \
  --benchmark_format=json >"$work/describe.json" 2>"$work/describe.err" || { cat "$work/describe.err" >&2; exit 1; }
read -r c_us vorn_us ping_us < <(python3 -c '
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print(b["c_client_us"], b["vorn_us"], b["ping_us"])' "$work/describe.json")

list() { printf '%s ' "$@"; }
echo "cargo check, 300 query calls, $runs rounds on cores $cpus (ms):"
echo "  live, plain TCP:       $(list "${live_times[@]}")"
echo "  offline (cache files): $(list "${offline_times[@]}")"
echo "  live, TLS (default):   $(list "${tls_times[@]}")"
echo "macro expansion of the crate (-Ztime-passes, us):"
echo "  live, plain TCP:       $(list "${live_expand[@]}")"
echo "  offline (cache files): $(list "${offline_expand[@]}")"
awk -v l="$(paired live_times offline_times)" -v t="$(paired tls_times offline_times)" \
  -v x="$(paired live_expand offline_expand)" -v c="$c_us" -v v="$vorn_us" -v p="$ping_us" 'BEGIN {
  printf "live extra per query (median of the rounds'"'"' differences):\n"
  printf "  cargo check:      %.1f us plain, %.1f us TLS\n", l * 1000 / 300, t * 1000 / 300
  printf "  macro expansion:  %.1f us plain\n", x / 300
  printf "describe per statement, the same 300, same server: C client %.1f us, vorn %.1f us (one round trip %.1f us)\n", c, v, p
  printf "ratio to the C client: %.3f by cargo check, %.3f by macro expansion (target: at most 1.2)\n",
    l * 1000 / 300 / c, x / 300 / c
}'
