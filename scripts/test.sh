#!/usr/bin/env bash
# Runs every test: C++ unit tests (live tests among them), the end-to-end tests
# through real cargo, then the sanitizer pass (the C++ tree built with ASan+UBSan
# in its own folder: the unit tests again, and a few seconds of every fuzz
# target; scripts/fuzz.sh).
set -euo pipefail
source "$(dirname "$0")/env.sh"
# The live tests need a MariaDB server: run everything next to a private one
# (scripts/with-mariadb.sh), unless one is given already or VORN_LIVE_TESTS=0.
if [ -z "${VORN_TEST_MYSQL_PORT:-}" ] && [ "${VORN_LIVE_TESTS:-1}" = 1 ]; then
  exec bash "$VORN_ROOT/scripts/with-mariadb.sh" bash "$0" "$@"
fi
# A TRY after another element of a braced initializer leaks on failure
# (support/try.hpp); the check reads the sources and says where.
python3 "$VORN_ROOT/scripts/check-try.py" "$VORN_ROOT"
bash "$VORN_ROOT/scripts/build.sh"
ctest --test-dir "$VORN_BUILD_DIR" --output-on-failure -j"$(nproc)"
if [ -x "$VORN_ROOT/tests/run-e2e.sh" ]; then
  "$VORN_ROOT/tests/run-e2e.sh"
fi
bash "$VORN_ROOT/scripts/fuzz.sh" check
