#!/usr/bin/env bash
# Derived code must cost users nothing beyond the code itself: times
# `cargo check` of a generated crate with 200 derived types (text-valued and
# integer-valued enums, transparent newtypes, FromRow structs) against the
# same crate with those implementations written out by hand (printed from
# the macros' own output), and reports the ratio derived / hand-written.
# Target: at most 1.02.
#
# Usage: scripts/derive-check-ratio.sh [RUNS]   (default 7; the median is compared)
set -euo pipefail
source "$(dirname "$0")/env.sh"
runs=${1:-7}

cmake -S "$VORN_ROOT" -B "$VORN_BUILD_DIR" -G Ninja >/dev/null
cmake --build "$VORN_BUILD_DIR" --target vorn_bridge vorn_print_derive >/dev/null

work=$VORN_BUILD_DIR/derive-ratio
rm -rf "$work"
mkdir -p "$work/derived/src" "$work/by-hand/src"
export VORN_CPP_BUILD_DIR=$VORN_BUILD_DIR
export CARGO_TARGET_DIR=$work/target
export CARGO_TERM_COLOR=never
unset RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_ENCODED_RUSTFLAGS

for crate in derived by-hand; do
  cat >"$work/$crate/Cargo.toml" <<TOML
[package]
name = "ratio-$crate"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
vorn = { path = "$VORN_ROOT/tests/vorn" }

[workspace]
TOML
done

# The items, one per line: DERIVE<TAB>ITEM.
items=$work/items.tsv
: >"$items"
for i in $(seq 1 50); do
  printf 'Type\t#[vorn(rename_all = "snake_case")] pub enum Mood%d { VeryHappy, Happy, #[vorn(rename = "meh")] SoSo, Sad }\n' "$i" >>"$items"
  printf 'Type\t#[repr(i32)] pub enum Status%d { Active = 1, Suspended = 2, Deleted = 3 }\n' "$i" >>"$items"
  printf 'Type\t#[vorn(transparent)] pub struct Id%d(pub i64);\n' "$i" >>"$items"
  printf 'FromRow\t#[vorn(rename_all = "camelCase")] pub struct Account%d { pub user_id: i64, #[vorn(rename = "Mail")] pub email: String, #[vorn(default)] pub nickname: Option<String>, #[vorn(try_from = "i64")] pub count: u32 }\n' "$i" >>"$items"
done

# Lints are off in both: the compiler does not lint code expanded from
# another crate's macros, so the written-out copy must not pay for them.
header='#![allow(warnings)]'
{
  echo "$header"
  while IFS=$'\t' read -r derive item; do
    echo "#[derive(vorn::$derive)] $item"
  done <"$items"
} >"$work/derived/src/lib.rs"
{
  echo "$header"
  cut -f2 "$items" | sed -E 's/#\[(vorn|repr)\([^]]*\)\] ?//g'
  "$VORN_BUILD_DIR/vorn_print_derive" <"$items"
} >"$work/by-hand/src/lib.rs"
# The repr stays: the hand-written casts need the enum's integer type.
sed -i -E 's/^pub enum Status/#[repr(i32)] pub enum Status/' "$work/by-hand/src/lib.rs"

# Build the dependencies once, then time the crate alone.
for crate in derived by-hand; do
  (cd "$work/$crate" && cargo check --offline -q) || { echo "cargo check of $crate failed" >&2; exit 1; }
done

# CPU seconds (user + system) of one `cargo check` of the crate itself:
# steadier than wall time on a loaded machine.
time_check() {
  local crate=$1
  touch "$work/$crate/src/lib.rs"
  (cd "$work/$crate" && TIMEFORMAT=%U+%S && { time cargo check --offline -q; } 2>&1 >/dev/null) | tail -1 | bc -l
}

derived=() by_hand=()
for _ in $(seq 1 "$runs"); do
  derived+=("$(time_check derived)")
  by_hand+=("$(time_check by-hand)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
d=$(median "${derived[@]}")
h=$(median "${by_hand[@]}")
ratio=$(echo "$d / $h" | bc -l)
printf 'cargo check, 200 types, median of %d, CPU time: derived %.3f s, by hand %.3f s, ratio %.3f (target <= 1.02)\n' \
  "$runs" "$d" "$h" "$ratio"
