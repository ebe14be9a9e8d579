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
#     must match exactly, in order. An optional expected/CASE.env gives the
#     case's environment, one NAME=VALUE a line, where ${VORN_TEST_MYSQL_...}
#     stands for the live test server's setting (a case that names one is
#     skipped when no server is configured); no password of a database URL
#     there may appear anywhere in cargo's output.
#   - live (with a server, scripts/with-mariadb.sh): fixtures/query-live is
#     built from a copy against the server (its schema.sql applied first),
#     writing its cache files, then offline from them; and the example's
#     make-cache.sh must write the cache files the example has committed.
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

live_server() { [ -n "${VORN_TEST_MYSQL_PORT:-}" ]; }
skip() { echo "skip $1: no live server configured (scripts/test.sh runs everything next to one)"; }

# Prints the NAME=VALUE lines of a case's .env file with the live server's
# settings filled in; fails when one of them is not set.
case_env() {
  local line name value var
  while IFS= read -r line || [ -n "$line" ]; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    name=${line%%=*} value=${line#*=}
    while [[ "$value" =~ \$\{(VORN_TEST_MYSQL_[A-Z_]+)\} ]]; do
      var=${BASH_REMATCH[1]}
      [ -n "${!var:-}" ] || return 1
      value=${value//"\${$var}"/${!var}}
    done
    printf '%s=%s\n' "$name" "$value"
  done <"$1"
}

# The password of a database URL, percent-decoded (nothing when it has none).
url_password() {
  local userinfo=${1#*://}
  [[ "$userinfo" == *@* ]] || return 0
  userinfo=${userinfo%%@*}
  [[ "$userinfo" == *:* ]] || return 0
  local password=${userinfo#*:}
  printf '%b' "${password//%/\\x}"
}

# Fails (printing what it found) when LOG shows a password: the test server's
# or that of any URL among the NAME=VALUE arguments.
shows_no_password() {
  local log=$1 kv secret secrets=("${VORN_TEST_MYSQL_PASSWORD:-}")
  shift
  for kv in "$@"; do secrets+=("$(url_password "${kv#*=}")"); done
  for secret in "${secrets[@]}"; do
    [ -n "$secret" ] || continue
    if grep -qF -- "$secret" "$log"; then
      echo "the output shows a password"
      return 1
    fi
  done
}

run_compile_fail() {
  local crate=$1 case=$2
  local name="compile-fail $crate::$case" dir=$tests_dir/fixtures/$crate
  local log=$log_dir/compile-fail-$crate-$case.log
  wanted "$name" || return 0
  local envs=()
  if [ -f "$dir/expected/$case.env" ]; then
    local lines
    lines=$(case_env "$dir/expected/$case.env") || { skip "$name"; return 0; }
    [ -z "$lines" ] || mapfile -t envs <<<"$lines"
  fi
  (cd "$tests_dir" && env "${envs[@]}" cargo check --offline -p "$crate" --bin "$case" 2>&1) >"$log"
  local status=$?
  if ! shows_no_password "$log" "${envs[@]}" >"${log%.log}.secret"; then
    cat "$log" >>"${log%.log}.secret"
    fail "$name" "${log%.log}.secret"
    return
  fi
  check_errors "$name" "$dir" "$case" "$log" $status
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

# --- The query macro against the live test server.
sql=$tests_dir/tools/test-sql.sh
percent_encode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
server_connections() { "$sql" -N -B -e "SHOW GLOBAL STATUS LIKE 'Connections'" | cut -f2; }

# Every cache file is named for the SHA-256 of the statement it holds and
# holds that hash; prints the file count.
check_cache_files() { # DIR
  python3 - "$1" <<'PY'
import hashlib, json, os, sys
d = sys.argv[1]
names = sorted(os.listdir(d))
for n in names:
    data = json.load(open(os.path.join(d, n), encoding="utf-8"))
    digest = hashlib.sha256(data["query"].encode("utf-8")).hexdigest()
    if n != "query-%s.json" % digest or data["hash"] != digest or data["db_name"] != "MySQL":
        sys.exit("%s: name, hash and statement disagree" % n)
print(len(names))
PY
}

# A copy of fixtures/query-live built against the server: with the URL's
# password in percent-escapes, over the Unix socket, and through TLS with the
# server's identity verified; the first build writes the cache files, a second
# one leaves them as they are, and an offline build from them expands the
# same code. Each build touches the source first, since cargo does not know
# that the expansion depends on the environment.
run_live() {
  local name="live" work=$VORN_BUILD_DIR/e2e-work/query-live log=$log_dir/live.log
  # The cases build on each other: all of them run when the filter wants one.
  local cases=(
    "$name: build with an escaped password writes one cache file per statement over one connection"
    "$name: a second build leaves every cache file as it was"
    "$name: an offline build from those files expands the same code"
    "$name: build over the Unix socket"
    "$name: build through TLS with ssl-mode=VERIFY_IDENTITY"
  ) case any=""
  for case in "${cases[@]}"; do wanted "$case" && any=1; done
  [ -n "$any" ] || return 0
  if ! live_server; then skip "$name"; return 0; fi
  : >"$log"
  local db=vorn_live user=vorn_escaped password='p@ss:w/rd %?#&=é'
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$tests_dir/fixtures/query-live/." "$work/"
  sed -i "s|path = \"../../vorn\"|path = \"$tests_dir/vorn\"|" "$work/Cargo.toml"
  if ! {
    "$sql" <<SQL &&
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db;
DROP USER IF EXISTS '$user'@'%', '$user'@'localhost';
CREATE USER '$user'@'%' IDENTIFIED BY '$password', '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON $db.* TO '$user'@'%', '$user'@'localhost';
SQL
      "$sql" "$db" <"$work/schema.sql"
  } >>"$log" 2>&1; then
    fail "$name: schema" "$log"
    return
  fi
  local tcp="mysql://$user:$(percent_encode "$password")@$VORN_TEST_MYSQL_HOST:$VORN_TEST_MYSQL_PORT/$db"
  local login="$VORN_TEST_MYSQL_USER:$(percent_encode "$VORN_TEST_MYSQL_PASSWORD")"
  local socket="mysql://$login@localhost/$db?socket=$(percent_encode "$VORN_TEST_MYSQL_SOCKET")"
  local tls="mysql://$login@localhost:$VORN_TEST_MYSQL_PORT/$db?ssl-mode=VERIFY_IDENTITY&ssl-ca=$(percent_encode "$VORN_TEST_MYSQL_SSL_CA")"
  build() { # ENV...: `cargo check` of the library after a touch
    touch "$work/src/lib.rs"
    (cd "$work" && env "$@" cargo check --offline --lib 2>&1) >>"$log"
  }
  expanded() { # OUT ENV...: the library's expanded code
    local out=$1
    shift
    touch "$work/src/lib.rs"
    (cd "$work" && env RUSTC_BOOTSTRAP=1 "$@" cargo rustc --offline --lib --profile=check -- -Zunpretty=expanded) \
      >"$out" 2>>"$log"
  }
  case=${cases[0]}
  mkdir -p "$work/.vorn"
  local before after files
  before=$(server_connections)
  if ! build DATABASE_URL="$tcp" VORN_OFFLINE_DIR="$work/.vorn"; then
    fail "$case: build failed" "$log"
  elif ! shows_no_password "$log" "DATABASE_URL=$tcp" >>"$log"; then
    fail "$case" "$log"
  elif ! files=$(check_cache_files "$work/.vorn" 2>>"$log") || [ "$files" -eq 0 ]; then
    fail "$case: cache files" "$log"
  else
    after=$(server_connections)
    # The reading after counts its own connection too.
    if [ $((after - before)) -ne 2 ]; then
      echo "connections opened by the build: $((after - before - 1))" >>"$log"
      fail "$case: not one connection" "$log"
    else
      pass "$case"
    fi
  fi

  case=${cases[1]}
  rm -rf "$work/first" && cp -a "$work/.vorn" "$work/first"
  if ! build DATABASE_URL="$tcp" VORN_OFFLINE_DIR="$work/.vorn"; then
    fail "$case: build failed" "$log"
  elif ! diff -r "$work/first" "$work/.vorn" >>"$log"; then
    fail "$case" "$log"
  else
    pass "$case"
  fi

  case=${cases[2]}
  if ! expanded "$work/live.rs" DATABASE_URL="$tcp"; then
    fail "$case: live expansion" "$log"
  elif ! build VORN_OFFLINE=true; then
    fail "$case: offline build failed" "$log"
  elif ! expanded "$work/offline.rs" VORN_OFFLINE=true; then
    fail "$case: offline expansion" "$log"
  elif ! diff -u "$work/live.rs" "$work/offline.rs" >>"$log"; then
    fail "$case: the expansions differ" "$log"
  else
    pass "$case"
  fi

  case=${cases[3]}
  if build DATABASE_URL="$socket"; then pass "$case"; else fail "$case" "$log"; fi
  case=${cases[4]}
  if build DATABASE_URL="$tls"; then pass "$case"; else fail "$case" "$log"; fi
}

# The example's make-cache.sh, run on a copy next to the test server, writes
# exactly the cache files the example has committed.
run_make_cache() {
  local name="example: make-cache.sh writes the committed cache files" log=$log_dir/make-cache.log
  wanted "$name" || return 0
  if ! live_server; then skip "$name"; return 0; fi
  local work=$VORN_BUILD_DIR/e2e-work/make-cache
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$root/examples/migrate-demo/." "$work/"
  rm -rf "$work/.vorn"
  sed -i "s|path = \"../../tests/vorn\"|path = \"$tests_dir/vorn\"|" "$work/Cargo.toml"
  if ! (cd "$work" && VORN_ROOT=$root bash ./make-cache.sh) >"$log" 2>&1; then
    fail "$name: make-cache.sh failed" "$log"
  elif ! diff -r "$root/examples/migrate-demo/.vorn" "$work/.vorn" >>"$log"; then
    fail "$name" "$log"
  else
    pass "$name"
  fi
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
run_live
run_make_cache

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
