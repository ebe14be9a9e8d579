#!/usr/bin/env bash
# Runs a command next to a private MariaDB server that lives only as long as it:
#   scripts/with-mariadb.sh COMMAND [ARGS...]
# Installs Debian's mariadb-server when missing, creates a data folder in a new
# temporary directory (mariadb-install-db), generates TLS certificates for this
# run, starts `mariadbd` as a child on a free loopback port and a Unix socket,
# creates the test users and database, runs COMMAND with the variables below
# set, and stops the server and removes the directory when COMMAND ends, fails
# or is interrupted. Nothing depends on a system service or on ports or paths
# already in use. Exits with COMMAND's status.
#
# For the tests (all set while COMMAND runs):
#   VORN_TEST_MYSQL_HOST          127.0.0.1
#   VORN_TEST_MYSQL_PORT          the TCP port
#   VORN_TEST_MYSQL_SOCKET        the Unix-domain socket's path
#   VORN_TEST_MYSQL_DATABASE      vorn_test (empty)
#   VORN_TEST_MYSQL_USER          vorn: a user with a password, all privileges
#   VORN_TEST_MYSQL_PASSWORD      its password: taken from the environment when set,
#                                 else made up for this run (a test setting only)
#   VORN_TEST_MYSQL_NOPASS_USER   vorn_nopass: a user without password, rights on vorn_test
#   VORN_TEST_MYSQL_URL           mysql://vorn:PASSWORD@127.0.0.1:PORT/vorn_test
#                                 (the password percent-encoded)
#   VORN_TEST_MYSQL_SSL_CA        the CA certificate that signed the server's and client's
#   VORN_TEST_MYSQL_SSL_CERT      a client certificate (PEM) signed by that CA
#   VORN_TEST_MYSQL_SSL_KEY       its private key (PEM)
# The server certificate names localhost, 127.0.0.1 and ::1.
# VORN_MARIADB_KEEP=1 keeps the directory (logs in it) after the run.
set -euo pipefail
source "$(dirname "$0")/env.sh"

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

VORN_WITH_MARIADB=1 bash "$VORN_ROOT/scripts/install-deps.sh"

mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
[ -x "$mariadbd" ] || { echo "with-mariadb: mariadbd not found" >&2; exit 1; }

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/vorn-mariadb-XXXXXX")
# A Unix socket's path holds at most 107 bytes.
if [ ${#run_dir} -gt 80 ]; then
  rmdir "$run_dir"
  run_dir=$(mktemp -d /tmp/vorn-mariadb-XXXXXX)
fi
chmod 700 "$run_dir"
server_pid=
kill_server() {
  kill -KILL "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
  if [ "${VORN_MARIADB_KEEP:-0}" = 1 ]; then
    echo "with-mariadb: kept $run_dir" >&2
  else
    rm -rf "$run_dir"
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

os_user=$(id -un)
data_dir=$run_dir/data
socket=$run_dir/mysqld.sock
log=$run_dir/error.log

# --- TLS material for this run: a CA, a server certificate, a client certificate.
tls=$run_dir/tls
mkdir -p "$tls"
(
  cd "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vorn test CA" \
    -keyout ca-key.pem -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout server-key.pem -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=vorn test client" \
    -keyout client-key.pem -out client.csr 2>/dev/null
  openssl x509 -req -in client.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
    -out client.pem 2>/dev/null
)

# --- A fresh data folder. root@localhost logs in through the socket as this OS user.
mariadb-install-db --no-defaults --datadir="$data_dir" --user="$os_user" \
  --auth-root-authentication-method=socket --auth-root-socket-user="$os_user" \
  --skip-test-db >"$run_dir/install.log" 2>&1 || {
  echo "with-mariadb: mariadb-install-db failed:" >&2
  cat "$run_dir/install.log" >&2
  exit 1
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# --- Start on a free port; retry with another when the port was taken meanwhile.
started=0
for attempt in $(seq 1 10); do
  port=$((20000 + RANDOM % 40000))
  port_in_use "$port" && continue
  : >"$log"
  # --user: mariadbd refuses to run as root unless told to.
  "$mariadbd" --no-defaults --user="$os_user" --datadir="$data_dir" \
    --socket="$socket" --port="$port" --bind-address=127.0.0.1 \
    --pid-file="$run_dir/mysqld.pid" --log-error="$log" \
    --skip-log-bin --innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
    --ssl-ca="$tls/ca.pem" --ssl-cert="$tls/server.pem" --ssl-key="$tls/server-key.pem" \
    </dev/null >>"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 300); do
    if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    if [ -S "$socket" ] && mariadb-admin --no-defaults --socket="$socket" -uroot ping >/dev/null 2>&1; then
      started=1
      break
    fi
    sleep 0.1
  done
  [ "$started" = 1 ] && break
  kill_server
  if ! grep -qi "address already in use\|Do you already have another" "$log"; then
    echo "with-mariadb: mariadbd did not start:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
done
if [ "$started" != 1 ]; then
  echo "with-mariadb: no free port found for mariadbd" >&2
  exit 1
fi

password=${VORN_TEST_MYSQL_PASSWORD:-$(openssl rand -hex 12)}
sql_password=${password//\\/\\\\}
sql_password=${sql_password//\'/\\\'}
mariadb --no-defaults --socket="$socket" -uroot <<SQL
CREATE DATABASE vorn_test;
CREATE USER 'vorn'@'localhost' IDENTIFIED BY '$sql_password';
CREATE USER 'vorn'@'%' IDENTIFIED BY '$sql_password';
GRANT ALL PRIVILEGES ON *.* TO 'vorn'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'vorn'@'%' WITH GRANT OPTION;
CREATE USER 'vorn_nopass'@'localhost';
CREATE USER 'vorn_nopass'@'%';
GRANT ALL PRIVILEGES ON vorn_test.* TO 'vorn_nopass'@'localhost';
GRANT ALL PRIVILEGES ON vorn_test.* TO 'vorn_nopass'@'%';
SQL

urlencode() {
  local s=$1 out= c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case "$c" in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

export VORN_TEST_MYSQL_HOST=127.0.0.1
export VORN_TEST_MYSQL_PORT=$port
export VORN_TEST_MYSQL_SOCKET=$socket
export VORN_TEST_MYSQL_DATABASE=vorn_test
export VORN_TEST_MYSQL_USER=vorn
export VORN_TEST_MYSQL_PASSWORD=$password
export VORN_TEST_MYSQL_NOPASS_USER=vorn_nopass
export VORN_TEST_MYSQL_URL="mysql://vorn:$(urlencode "$password")@127.0.0.1:$port/vorn_test"
export VORN_TEST_MYSQL_SSL_CA=$tls/ca.pem
export VORN_TEST_MYSQL_SSL_CERT=$tls/client.pem
export VORN_TEST_MYSQL_SSL_KEY=$tls/client-key.pem
echo "with-mariadb: server on 127.0.0.1:$port and $socket" >&2

set +e
"$@"
status=$?
set -e
exit "$status"
