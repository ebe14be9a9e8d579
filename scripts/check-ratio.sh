#!/usr/bin/env bash
# What the macros cost in a user's build: times `cargo check` of a generated
# crate full of macro calls against its written-out twin (each call replaced
# by the macro's own expansion, less the parentheses the compiler flags as
# unnecessary; same lints, no warnings on either side),
# paired run by run on pinned cores, and prints the ratio last. Next to it,
# the floor: the same expansions returned by a macro that only lexes their
# stored text, i.e. what the compiler itself charges for the calls; and the
# replay: the macro crate again, its calls answered with the output buffers a
# recorded check got from the C++ library (the bridge and the compiler's
# handling of that output, no C++ work).
#
# Usage: scripts/check-ratio.sh CRATE [RUNS]
#   CRATE  query   (300 query calls from cache files: 1-12 columns, 0-4
#                   parameters; anonymous records, named records, scalars)
#          derive  (200 derived types: text and integer enums, transparent
#                   and plain newtypes, Encode/Decode, FromRow named, tuple,
#                   generic, lifetime, flatten)
#          migrate (100 `migrate!` calls on directories of 1-12 files)
#   RUNS   pairs to time (default 10)
# VORN_BENCH_CPUS: the cores the timed checks run on (default 11-14).
# VORN_RATIO_MEASURE=instructions: count the compiler's instructions (valgrind)
#   instead of timing pairs; repeatable on a loaded machine, blind to kernel
#   time (a minute or two per crate).
#
# The macro crate is built as users build it: cargo runs its build script,
# which builds the C++ library in Release under the target folder (the first
# run takes a minute; later runs reuse it until the C++ sources change).
set -euo pipefail
source "$(dirname "$0")/env.sh"
kind=${1:?usage: scripts/check-ratio.sh query|derive|migrate [RUNS]}
runs=${2:-10}
cpus=${VORN_BENCH_CPUS:-11-14}
root=$(cd "$VORN_ROOT" && pwd -P)
mkdir -p "$VORN_BUILD_DIR"
build=$(cd "$VORN_BUILD_DIR" && pwd -P)
work=$build/check-ratio/$kind

# The printer of expansions comes from the developer's CMake tree; the
# expansions do not depend on how it was compiled.
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vorn_print_expansion >/dev/null

unset VORN_CPP_BUILD_DIR DATABASE_URL VORN_OFFLINE VORN_OFFLINE_DIR RUSTFLAGS CARGO_BUILD_RUSTFLAGS \
  CARGO_ENCODED_RUSTFLAGS CARGO_PROFILE_DEV_OPT_LEVEL
export CARGO_TARGET_DIR=$build/check-ratio/target CARGO_TERM_COLOR=never
rm -rf "$work/macro" "$work/hand" "$work/floor" "$work/floor-macro" "$work/replay"
python3 "$root/benchmarks/check-ratio/crates.py" "$kind" "$work" "$root" "$build/vorn_print_expansion"

# Dependencies (the macro crate with its C++ library among them) first, so
# that only the crate itself is timed.
for crate in macro hand floor replay; do
  (cd "$work/$crate" && cargo check --offline --quiet) || { echo "cargo check of the $crate crate failed" >&2; exit 1; }
done
echo "cargo check, $kind crate, on cores $cpus:"
echo "  C++ side, through the C ABI: $(CARGO_MANIFEST_DIR=$work/macro \
  taskset -c "$cpus" "$build/vorn_print_expansion" --time <"$work/calls.tsv")"
python3 "$root/benchmarks/check-ratio/time_pairs.py" "$work" "$runs" "$cpus" "${VORN_RATIO_MEASURE:-time}"
