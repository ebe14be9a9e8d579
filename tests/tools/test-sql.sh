#!/usr/bin/env bash
# Runs Debian's `mariadb` client (installed by scripts/with-mariadb.sh) as the
# live test server's user, from the VORN_TEST_MYSQL_* settings:
#   tests/tools/test-sql.sh [CLIENT ARGS...] [DATABASE] < statements.sql
# The password goes through a defaults file readable only by this user, never
# through the command line (which other users can see).
set -euo pipefail
: "${VORN_TEST_MYSQL_PORT:?no live test server configured (run next to scripts/with-mariadb.sh)}"
dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-sql-XXXXXX")
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
password=${VORN_TEST_MYSQL_PASSWORD:-}
password=${password//\\/\\\\}
password=${password//\"/\\\"}
{
  echo "[client]"
  echo "user=${VORN_TEST_MYSQL_USER:-vorn}"
  echo "password=\"$password\""
  if [ -n "${VORN_TEST_MYSQL_SOCKET:-}" ]; then
    echo "socket=$VORN_TEST_MYSQL_SOCKET"
  else
    echo "host=${VORN_TEST_MYSQL_HOST:-127.0.0.1}"
    echo "port=$VORN_TEST_MYSQL_PORT"
  fi
} >"$dir/client.cnf"
chmod 600 "$dir/client.cnf"
mariadb --defaults-file="$dir/client.cnf" "$@"
