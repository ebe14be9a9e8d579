#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# Safe to run again: it does nothing once everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config openssl ca-certificates
  libasio-dev libssl-dev nlohmann-json3-dev libfmt-dev libicu-dev liburiparser-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ "${VORN_WITH_AFL:-0}" = 1 ]; then
  packages+=(afl++)
fi
# The connect benchmark's peer (scripts/connect-bench.sh); never a dependency of the libraries.
if [ "${VORN_WITH_BENCH_PEERS:-0}" = 1 ]; then
  packages+=(libmariadb-dev)
fi
if [ "${VORN_WITH_MARIADB:-0}" = 1 ]; then
  packages+=(mariadb-server mariadb-client openssl)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

if ! command -v cargo >/dev/null 2>&1; then
  for d in "$HOME/.cargo/bin" /root/.cargo/bin; do
    [ -x "$d/cargo" ] && { echo "cargo found in $d; add it to PATH" >&2; break; }
  done
  command -v cargo >/dev/null 2>&1 || { echo "cargo is not installed; the Rust toolchain is required" >&2; exit 1; }
fi
