#!/usr/bin/env bash
# End-to-end tests: builds the fixture crates under tests/fixtures with real cargo
# (offline, path dependencies only) against the macros crate and the stand-in
# `vorn` runtime, linking the C++ libraries already built in $VORN_BUILD_DIR.
#
# Two kinds of case:
#   - runtime: `cargo test` of a fixture crate whose expansions must compile and
#     whose #[test]s check the embedded values; one case per #[test].
#   - compile-fail: fixtures/CRATE/expected/CASE.txt lists, one per line, the
#     errors that `cargo check --bin CASE` of fixtures/CRATE/src/bin/CASE.rs must
#     report, as `LINE:COLUMN: MESSAGE` (a diagnostic in another file as
#     `FILE:LINE:COLUMN: MESSAGE`; a panicking macro's payload as an extra line
#     `LINE:COLUMN: help: message: TEXT`). `{manifest_dir}` stands for the
#     fixture crate's directory. Lines starting with `#` are ignored. The list
#     must match exactly, in order.
# Also builds and runs examples/migrate-demo, and rebuilds a copy of it after
# editing a migration file; and checks, in a copy of fixtures/query-special,
# query, cache and `.env` files that are FIFOs or links to /dev/zero.
#
# Prints one line per case, then `e2e: N passed, N failed`; exits 1 on any failure.
# Usage: tests/run-e2e.sh [FILTER]   (only cases whose name contains FILTER)
set -uo pipefail
source "$(dirname "$0")/../scripts/env.sh"

filter=${1:-}
root=$(cd "$VORN_ROOT" && pwd -P)
tests_dir=$root/tests
mkdir -p "$VORN_BUILD_DIR"
VORN_BUILD_DIR=$(cd "$VORN_BUILD_DIR" && pwd -P)

export VORN_CPP_BUILD_DIR=$VORN_BUILD_DIR
export CARGO_TARGET_DIR=$VORN_BUILD_DIR/cargo-target
export CARGO_TERM_COLOR=never
# The fixtures' expected output must not depend on the caller's settings.
unset RUSTFLAGS CARGO_BUILD_RUSTFLAGS CARGO_ENCODED_RUSTFLAGS
# The query macro reads these (fixtures that need them set them in a .env).
unset DATABASE_URL VORN_OFFLINE VORN_OFFLINE_DIR

passed=0
failed=0
log_dir=$VORN_BUILD_DIR/e2e-logs
mkdir -p "$log_dir"

# scripts/test.sh has built everything already; run alone, bring the libraries
# the macros crate links up to date.
if [ ! -f "$VORN_BUILD_DIR/build.ninja" ]; then
  bash "$root/scripts/build.sh" >&2
else
  cmake --build "$VORN_BUILD_DIR" --target vorn_bridge -j8 >"$log_dir/cpp-build.log" 2>&1 ||
    { sed 's/^/     | /' "$log_dir/cpp-build.log"; false; }
fi || { echo "FAIL C++ build"; echo "e2e: 0 passed, 1 failed"; exit 1; }

pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
  [ $# -gt 1 ] && sed 's/^/     | /' "$2"
}
wanted() { [ -z "$filter" ] || [[ "$1" == *"$filter"* ]]; }

# Turns rustc's human-readable diagnostics into `LINE:COLUMN: MESSAGE` lines
# (errors only). $1 is the case's source file, relative to the crate.
normalize() {
  awk -v src="$1" '
    function emit(text) { print text }
    /^error(\[E[0-9]+\])?: / {
      msg = $0; sub(/^error(\[E[0-9]+\])?: /, "", msg); pending = 1; loc = ""; next
    }
    pending && /^ *--> / {
      where = $0; sub(/^ *--> /, "", where)
      n = split(where, part, ":")
      file = part[1]; for (i = 2; i <= n - 2; i++) file = file ":" part[i]
      loc = part[n - 1] ":" part[n]
      if (file != src && substr(file, length(file) - length(src)) != "/" src) loc = file ":" loc
      emit(loc ": " msg); pending = 0; next
    }
    { pending = 0 }
    loc != "" && /^ *= help: message: / {
      text = $0; sub(/^ *= help: message: /, "", text); emit(loc ": help: message: " text)
    }
    /^$/ { loc = "" }
  '
}

run_runtime() {
  local crate=$1 name="runtime $1" log=$log_dir/runtime-$1.log
  wanted "$name" || return 0
  (cd "$tests_dir" && cargo test --offline -p "$crate" 2>&1) >"$log"
  local status=$?
  local results
  results=$(grep -E '^test .* \.\.\. (ok|FAILED|ignored)$' "$log" | sort)
  if [ -z "$results" ]; then
    fail "$name: no test ran (cargo exit $status)" "$log"
    return
  fi
  while IFS= read -r line; do
    local test=${line#test }; test=${test% ... *}
    case "$line" in
      *" ... ok") pass "$name::$test" ;;
      *" ... ignored") ;;
      *) fail "$name::$test" ;;
    esac
  done <<<"$results"
  if [ $status -ne 0 ]; then
    fail "$name: cargo test exit $status" "$log"
  fi
}

run_compile_fail() {
  local crate=$1 case=$2
  local name="compile-fail $crate::$case" dir=$tests_dir/fixtures/$crate
  local log=$log_dir/compile-fail-$crate-$case.log
  wanted "$name" || return 0
  (cd "$tests_dir" && cargo check --offline -p "$crate" --bin "$case" 2>&1) >"$log"
  check_errors "$name" "$dir" "$case" "$log" $?
}

# check_errors NAME DIR CASE LOG STATUS: the errors in LOG of a `cargo check
# --bin CASE` that ended with STATUS against DIR/expected/CASE.txt.
check_errors() {
  local name=$1 dir=$2 case=$3 log=$4 status=$5
  local want=${log%.log}.want got=${log%.log}.got
  grep -v '^#' "$dir/expected/$case.txt" | sed "s|{manifest_dir}|$dir|g" >"$want"
  normalize "src/bin/$case.rs" <"$log" >"$got"
  if [ $status -eq 0 ]; then
    fail "$name: compiled, but errors were expected" "$log"
  elif ! cmp -s "$want" "$got"; then
    diff -u --label expected --label actual "$want" "$got" >"$got.diff"
    { cat "$got.diff"; echo "--- full output:"; cat "$log"; } >"$got.report"
    fail "$name" "$got.report"
  else
    pass "$name"
  fi
}

run_example() {
  local example=$1 name="example $1" log=$log_dir/example-$1.log
  wanted "$name" || return 0
  if (cd "$root/examples/$example" && cargo test --offline --quiet 2>&1 && cargo run --offline --quiet 2>&1) >"$log"; then
    pass "$name"
  else
    fail "$name" "$log"
  fi
}

# Build the macros crate once up front: when it does not build, every case
# would fail the same way.
if ! (cd "$tests_dir" && cargo build --offline -p vorn 2>&1) >"$log_dir/build.log"; then
  fail "build of the macros crate" "$log_dir/build.log"
  echo "e2e: $passed passed, $failed failed"
  exit 1
fi

# A copy of the example: its checksums must be those sha384sum computes, and
# editing a migration file must rebuild the program with the new checksum
# (the expansion ties the build to each file through include_str!).
run_rebuild() {
  local name="rebuild after a migration file changes" log=$log_dir/rebuild.log
  wanted "$name" || return 0
  local work=$VORN_BUILD_DIR/e2e-work/rebuild
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$root/examples/migrate-demo/src" "$root/examples/migrate-demo/migrations" \
    "$root/examples/migrate-demo/queries" "$root/examples/migrate-demo/.vorn" "$root/examples/migrate-demo/.env" "$work/"
  sed "s|path = \"../../tests/vorn\"|path = \"$tests_dir/vorn\"|" \
    "$root/examples/migrate-demo/Cargo.toml" >"$work/Cargo.toml"
  local file=$work/migrations/2_add_account_email.sql before after problem=""
  : >"$log"
  checksums_present() { # every file's sha384sum appears in the program's output
    local f sum
    for f in "$work"/migrations/*.sql; do
      sum=$(sha384sum "$f" | cut -d' ' -f1)
      grep -q "sha384 $sum\$" "$1" || { echo "no checksum $sum for $(basename "$f")"; return 1; }
    done
  }
  (cd "$work" && cargo run --offline --quiet) >"$work/out1" 2>>"$log" || problem="first build failed"
  [ -z "$problem" ] && { checksums_present "$work/out1" >>"$log" || problem="first run: checksum mismatch"; }
  before=$(sha384sum "$file" | cut -d' ' -f1)
  printf 'UPDATE accounts SET email = NULL;\n' >>"$file"
  touch -d '+2 seconds' "$file"
  after=$(sha384sum "$file" | cut -d' ' -f1)
  if [ -z "$problem" ]; then
    (cd "$work" && cargo run --offline --quiet) >"$work/out2" 2>>"$log" || problem="rebuild failed"
  fi
  [ -z "$problem" ] && { checksums_present "$work/out2" >>"$log" || problem="after the edit: checksum mismatch (stale build?)"; }
  [ -z "$problem" ] && grep -q "sha384 $before\$" "$work/out2" && problem="old checksum still embedded"
  [ -z "$problem" ] && [ "$before" = "$after" ] && problem="edit did not change the file"
  if [ -z "$problem" ]; then
    pass "$name"
  else
    { echo "$problem"; cat "$work/out1" "$work/out2" 2>/dev/null; } >>"$log"
    fail "$name" "$log"
  fi
}

# A copy of fixtures/query-rebuild: the statements of file queries (a
# statement without result columns and a scalar, whose outputs name the file
# through include_str! too) are tracked by the build, so editing a file
# re-runs the expansion: a changed parameter count fails the build, and a
# valid edit is compiled in.
run_query_rebuild() {
  local name="rebuild after a query file changes" log=$log_dir/query-rebuild.log
  wanted "$name" || return 0
  local work=$VORN_BUILD_DIR/e2e-work/query-rebuild problem="" step=0
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$tests_dir/fixtures/query-rebuild/." "$work/"
  sed -i "s|path = \"../../vorn\"|path = \"$tests_dir/vorn\"|" "$work/Cargo.toml"
  : >"$log"
  build() { (cd "$work" && cargo run --offline --quiet) >"$work/out" 2>"$work/err"; local s=$?; cat "$work/err" >>"$log"; return $s; }
  edit() { # FILE EDIT: the edit becomes the file, with a newer time stamp
    step=$((step + 2))
    cp "$work/edits/$2" "$work/queries/$1"
    touch -d "+$step seconds" "$work/queries/$1"
  }
  expect_failure() { # WHAT
    if build; then
      problem="$1: built although the statement now has two parameters"
    elif ! grep -q "expected 2 parameters, got 1" "$work/err"; then
      problem="$1: failed without the parameter-count error"
    fi
  }
  build || problem="first build failed"
  [ -z "$problem" ] && { grep -qx "bump: UPDATE counters SET n = n + 1 WHERE id = ?" "$work/out" || problem="first run: wrong statement"; }
  if [ -z "$problem" ]; then edit bump.sql bump-two-params.sql; expect_failure "statement without result columns"; fi
  if [ -z "$problem" ]; then
    edit bump.sql bump-one-param.sql
    edit count.sql count-two-params.sql
    expect_failure "scalar"
  fi
  if [ -z "$problem" ]; then
    edit count.sql count-one-param.sql
    build || problem="build after valid edits failed"
  fi
  if [ -z "$problem" ]; then
    grep -qx "bump: UPDATE counters SET n = n + 2 WHERE id = ?" "$work/out" &&
      grep -qx "count: SELECT n + 1 FROM counters WHERE id = ?" "$work/out" || problem="old statements still compiled in"
  fi
  if [ -z "$problem" ]; then
    pass "$name"
  else
    { echo "$problem"; cat "$work/out" 2>/dev/null; } >>"$log"
    fail "$name" "$log"
  fi
}

# A copy of fixtures/query-special, where make-special.sh makes a query file,
# a cache file and the package's `.env` that are a FIFO no one writes to or a
# link to /dev/zero: each case fails with the reader's error at the place of
# the usual read errors. A reader that waited on the FIFO or read /dev/zero
# to its end would hang or fill memory instead; the time and memory limits
# make that a failed case rather than a stuck run or a starved machine.
run_special_files() {
  local work=$VORN_BUILD_DIR/e2e-work/query-special expected case name log
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$tests_dir/fixtures/query-special/." "$work/"
  sed -i "s|path = \"../../vorn\"|path = \"$tests_dir/vorn\"|" "$work/Cargo.toml"
  for expected in "$work"/expected/*.txt; do
    case=$(basename "$expected" .txt)
    name="compile-fail query-special::$case" log=$log_dir/compile-fail-query-special-$case.log
    wanted "$name" || continue
    bash "$work/make-special.sh" "$case"
    (cd "$work" && ulimit -v 3145728 && timeout 600 cargo check --offline --bin "$case" 2>&1) >"$log"
    check_errors "$name" "$work" "$case" "$log" $?
  done
}

for crate in migrate-ok derive-ok test-attr-ok query-ok query-env; do
  run_runtime "$crate"
done

for expected in "$tests_dir"/fixtures/*/expected/*.txt; do
  [ -e "$expected" ] || continue
  crate=$(basename "$(dirname "$(dirname "$expected")")")
  [ "$crate" = query-special ] && continue  # built from a copy: run_special_files
  run_compile_fail "$crate" "$(basename "$expected" .txt)"
done

for example in migrate-demo; do
  run_example "$example"
done

run_rebuild
run_query_rebuild
run_special_files

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
