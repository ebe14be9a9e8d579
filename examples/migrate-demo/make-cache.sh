#!/usr/bin/env bash
# Writes the example's cache files in .vorn/ the way a user does: from a live
# build. Starts a private MariaDB server (scripts/with-mariadb.sh; a server
# already given through VORN_TEST_MYSQL_* is used instead), creates the
# example's tables from its own migrations, and builds the example with
# DATABASE_URL naming that database and VORN_OFFLINE_DIR=.vorn, so that each
# query macro describes its statement on the server and writes its file.
# Run it again after changing a statement or a migration, and commit .vorn/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "${VORN_ROOT:-$here/../..}/scripts/env.sh"
if [ -z "${VORN_TEST_MYSQL_PORT:-}" ]; then
  exec bash "$VORN_ROOT/scripts/with-mariadb.sh" bash "$here/make-cache.sh" "$@"
fi
cd "$here"

db=vorn_migrate_demo
sql=$VORN_ROOT/tests/tools/test-sql.sh
"$sql" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db"
# The migrations in version order, as the migrator applies them (the
# reverting .down.sql left out).
printf '%s\n' migrations/*.sql | grep -v '\.down\.sql$' | sort -V | while IFS= read -r migration; do
  "$sql" "$db" <"$migration"
done

# The macros crate links the C++ libraries of this build.
mkdir -p "$VORN_BUILD_DIR"
export VORN_CPP_BUILD_DIR=$(cd "$VORN_BUILD_DIR" && pwd)
export CARGO_TARGET_DIR=$VORN_CPP_BUILD_DIR/cargo-target
if [ -f "$VORN_CPP_BUILD_DIR/build.ninja" ]; then
  cmake --build "$VORN_CPP_BUILD_DIR" --target vorn_bridge >/dev/null
else
  bash "$VORN_ROOT/scripts/build.sh"
fi

rm -rf .vorn && mkdir .vorn
# The expansion reads the environment, which cargo does not track: touch the
# source so that the macros run again. The example's .env turns offline mode
# on; the environment's value wins over it.
touch src/main.rs
DATABASE_URL="${VORN_TEST_MYSQL_URL%/*}/$db" VORN_OFFLINE=false VORN_OFFLINE_DIR=.vorn \
  cargo build --offline --quiet
ls .vorn
