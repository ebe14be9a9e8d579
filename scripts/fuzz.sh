#!/usr/bin/env bash
# Fuzzing: builds the C++ tree with AddressSanitizer, UndefinedBehaviorSanitizer
# and coverage instrumentation in $VORN_FUZZ_BUILD_DIR (default
# $VORN_BUILD_DIR/asan) and runs the fuzz targets there.
#
#   scripts/fuzz.sh build                  configure and build that tree only
#   scripts/fuzz.sh unit                   the unit tests under the sanitizers
#   scripts/fuzz.sh check                  unit, then smoke (what scripts/test.sh runs)
#   scripts/fuzz.sh smoke [SECONDS]        every target: replay its corpus, then
#                                          mutate for SECONDS (default 3), in parallel
#   scripts/fuzz.sh campaign RUNS [TARGET...]
#                                          each target (default: all) for RUNS mutated
#                                          executions with a growing work corpus in
#                                          $VORN_FUZZ_BUILD_DIR/work/TARGET, at most
#                                          $VORN_FUZZ_JOBS (default 3) at a time
#   scripts/fuzz.sh afl TARGET [SECONDS]   AFL++ (Debian afl++) on one target, persistent
#                                          mode, findings in $VORN_FUZZ_BUILD_DIR/afl/TARGET
#
# A failing input is written as crash-HASH / timeout-HASH (campaign: into
# $VORN_FUZZ_BUILD_DIR/artifacts/); replay it with `build/asan/fuzz/fuzz_TARGET FILE`
# and commit it to fuzz/corpus/TARGET/ once mended.
set -euo pipefail
source "$(dirname "$0")/env.sh"
fuzz_dir=${VORN_FUZZ_BUILD_DIR:-$VORN_BUILD_DIR/asan}
corpus_root=$VORN_ROOT/fuzz/corpus
# Leaks are checked (VORN_FUZZ_LEAKS=0 turns that off, say to look at another
# fault first): an error path that leaks, such as a TRY returning from inside
# an aggregate's initialiser, fails the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=${VORN_FUZZ_LEAKS:-1}:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

build() {
  bash "$VORN_ROOT/scripts/install-deps.sh"
  # Each library as one unit here: two files' internal names that would clash
  # in some batch of the normal build clash in this one, whatever the batches.
  cmake -S "$VORN_ROOT" -B "$fuzz_dir" -G Ninja -DVORN_SANITIZE=ON -DVORN_FUZZ_COVERAGE=ON \
    -DVORN_BUILD_BENCHMARKS=OFF -DVORN_UNITY_BATCH_SIZE=0 >/dev/null
  # Sanitized compiles take much memory: at most 8 at a time.
  local jobs=$(nproc)
  [ "$jobs" -gt 8 ] && jobs=8
  cmake --build "$fuzz_dir" -j"${VORN_FUZZ_BUILD_JOBS:-$jobs}"
}

targets() {
  for f in "$VORN_ROOT"/fuzz/targets/*.cpp; do basename "$f" .cpp; done
}

# run_target NAME ARGS...: one driver run with the target's corpus and dictionary.
run_target() {
  local name=$1
  shift
  local args=("$@")
  [ -f "$corpus_root/$name.dict" ] && args+=("-dict=$corpus_root/$name.dict")
  mkdir -p "$corpus_root/$name"
  "$fuzz_dir/fuzz/fuzz_$name" "${args[@]}" "$corpus_root/$name"
}

cmd=${1:-smoke}
shift || true
case $cmd in
  build) build ;;
  unit)
    build
    # AddressSanitizer's frames are several times larger than the real ones;
    # recursion bounds sized for the compiler's 8 MiB stack get 64 MiB here.
    ulimit -s 65536 2>/dev/null || true
    ctest --test-dir "$fuzz_dir" --output-on-failure -j"$(nproc)"
    ;;
  check)
    bash "$0" unit
    bash "$0" smoke "$@"
    ;;
  smoke)
    seconds=${1:-3}
    build
    log_dir=$fuzz_dir/smoke-logs
    artifacts=$fuzz_dir/artifacts
    mkdir -p "$log_dir" "$artifacts"
    failed=0
    pids=()
    names=()
    for t in $(targets); do
      run_target "$t" -max_total_time="$seconds" -seed=1 -artifact_prefix="$artifacts/$t-" \
        >"$log_dir/$t.log" 2>&1 &
      pids+=($!)
      names+=("$t")
    done
    for i in "${!pids[@]}"; do
      if wait "${pids[$i]}"; then
        echo "ok   fuzz ${names[$i]}: $(grep -o 'done: .*' "$log_dir/${names[$i]}.log" | tail -1)"
      else
        failed=$((failed + 1))
        echo "FAIL fuzz ${names[$i]}"
        tail -40 "$log_dir/${names[$i]}.log" | sed 's/^/     | /'
      fi
    done
    [ "$failed" -eq 0 ]
    ;;
  campaign)
    runs=${1:?usage: scripts/fuzz.sh campaign RUNS [TARGET...]}
    shift
    build
    list=("$@")
    [ ${#list[@]} -eq 0 ] && mapfile -t list < <(targets)
    mkdir -p "$fuzz_dir/artifacts" "$fuzz_dir/campaign-logs"
    printf '%s\n' "${list[@]}" | xargs -P "${VORN_FUZZ_JOBS:-3}" -I{} bash -c '
      t=$1; fuzz_dir=$2; corpus_root=$3; runs=$4
      work=$fuzz_dir/work/$t; mkdir -p "$work"
      dict=(); [ -f "$corpus_root/$t.dict" ] && dict=(-dict="$corpus_root/$t.dict")
      if "$fuzz_dir/fuzz/fuzz_$t" -runs="$runs" -seed="$RANDOM" "${dict[@]}" -save="$work" \
           -artifact_prefix="$fuzz_dir/artifacts/$t-" "$corpus_root/$t" "$work" \
           >"$fuzz_dir/campaign-logs/$t.log" 2>&1; then
        echo "ok   $t: $(grep -o "done: .*" "$fuzz_dir/campaign-logs/$t.log" | tail -1)"
      else
        echo "FAIL $t (see $fuzz_dir/campaign-logs/$t.log)"; tail -30 "$fuzz_dir/campaign-logs/$t.log"
      fi' _ {} "$fuzz_dir" "$corpus_root" "$runs"
    ;;
  afl)
    name=${1:?usage: scripts/fuzz.sh afl TARGET [SECONDS]}
    seconds=${2:-3600}
    VORN_WITH_AFL=1 build
    out=$fuzz_dir/afl/$name
    mkdir -p "$out"
    dict=()
    [ -f "$corpus_root/$name.dict" ] && dict=(-x "$corpus_root/$name.dict")
    AFL_MAP_SIZE=65536 AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
      afl-fuzz -i "$corpus_root/$name" -o "$out" -V "$seconds" -t 5000 "${dict[@]}" \
      -- "$fuzz_dir/fuzz/fuzz_$name" @@
    ;;
  *)
    echo "usage: scripts/fuzz.sh build|unit|check|smoke [SECONDS]|campaign RUNS [TARGET...]|afl TARGET [SECONDS]" >&2
    exit 2
    ;;
esac
