#!/usr/bin/env bash
# How much the query macro adds to a user's build: times `cargo check` of a
# generated crate with 300 `vorn::query!` calls expanded from cache files,
# against the same crate with those expansions written out by hand (printed
# from the macro's own output), and prints the ratio (target: at most 1.02).
#
# Usage: scripts/query-check-ratio.sh [RUNS]   (default 5; medians are compared)
set -euo pipefail
source "$(dirname "$0")/env.sh"
runs=${1:-5}
root=$(cd "$VORN_ROOT" && pwd -P)
mkdir -p "$VORN_BUILD_DIR"
build=$(cd "$VORN_BUILD_DIR" && pwd -P)
work=$build/check-ratio
rm -rf "$work/macro" "$work/hand" && mkdir -p "$work/macro/src" "$work/hand/src"

cmake --build "$build" --target vorn_bridge vorn_print_query_expansion >/dev/null

export VORN_CPP_BUILD_DIR=$build CARGO_TARGET_DIR=$work/target CARGO_TERM_COLOR=never
unset DATABASE_URL VORN_OFFLINE VORN_OFFLINE_DIR RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_ENCODED_RUSTFLAGS

for crate in macro hand; do
  cat >"$work/$crate/Cargo.toml" <<TOML
[package]
name = "check-ratio-$crate"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vorn = { path = "$root/tests/vorn" }

[workspace]
TOML
done

# 300 statements with their cache files, the macro crate, and the macro's
# input for each call.
python3 - "$work" <<'PY'
import hashlib, json, os, sys
work = sys.argv[1]
os.makedirs(f"{work}/macro/.vorn", exist_ok=True)
ty = lambda t, f: {"type": t, "flags": f, "max_size": None}
calls, inputs = [], []
for i in range(300):
    sql = f"SELECT id, name, email, score FROM users_{i} WHERE id = ? AND status = ?"
    digest = hashlib.sha256(sql.encode()).hexdigest()
    cols = [("id", ty("LongLong", "NOT_NULL | BINARY")), ("name", ty("VarString", "NOT_NULL")),
            ("email", ty("VarString", "")), ("score", ty("Double", "BINARY"))]
    data = {"db_name": "MySQL", "query": sql,
            "describe": {"columns": [{"ordinal": n, "name": c, "type_info": t} for n, (c, t) in enumerate(cols)],
                         "parameters": {"Right": 2}, "nullable": [False, False, True, True]},
            "hash": digest}
    with open(f"{work}/macro/.vorn/query-{digest}.json", "w") as f:
        f.write(json.dumps(data, indent=2) + "\n")
    calls.append(f'pub fn q{i}(id: i64, status: &str) -> usize {{\n'
                 f'    let q = vorn::query!("{sql}", id, status);\n    q.sql().len()\n}}\n')
    inputs.append(f'source = "{sql}", args = [id, status]')
# Expanded by the macro, the records' unread fields are not linted; written
# out they would be, so both crates allow it (lints would skew the timing).
with open(f"{work}/macro/src/lib.rs", "w") as f:
    f.write("#![allow(dead_code)]\n\n" + "\n".join(calls))
with open(f"{work}/inputs.txt", "w") as f:
    f.write("\n".join(inputs) + "\n")
PY

# The hand-written crate: each call replaced by the macro's expansion.
CARGO_MANIFEST_DIR=$work/macro "$build/vorn_print_query_expansion" <"$work/inputs.txt" >"$work/expansions.txt"
i=0
echo '#![allow(dead_code)]' >"$work/hand/src/lib.rs"
while IFS= read -r expansion; do
  printf 'pub fn q%d(id: i64, status: &str) -> usize {\n    let q = { %s };\n    q.sql().len()\n}\n\n' \
    "$i" "$expansion"
  i=$((i + 1))
done <"$work/expansions.txt" >>"$work/hand/src/lib.rs"

# Dependencies first, so that only the crate itself is timed.
for crate in macro hand; do
  (cd "$work/$crate" && cargo check --offline --quiet) || { echo "cargo check of the $crate crate failed" >&2; exit 1; }
done

time_check() { # CRATE: milliseconds of one `cargo check` after a touch
  touch "$work/$1/src/lib.rs"
  local start end
  start=$(date +%s%N)
  (cd "$work/$1" && cargo check --offline --quiet)
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

macro_times=() hand_times=()
for _ in $(seq "$runs"); do
  macro_times+=("$(time_check macro)")
  hand_times+=("$(time_check hand)")
done
macro_ms=$(printf '%s\n' "${macro_times[@]}" | median)
hand_ms=$(printf '%s\n' "${hand_times[@]}" | median)
echo "cargo check, 300 query calls (median of $runs):"
echo "  with the macro:        ${macro_ms} ms   (${macro_times[*]})"
echo "  expansions by hand:    ${hand_ms} ms   (${hand_times[*]})"
awk -v m="$macro_ms" -v h="$hand_ms" 'BEGIN { printf "  ratio: %.3f (target: at most 1.02)\n", m / h }'
