# Sourced by the scripts: puts the Rust toolchain on PATH where rustup installed it.
for d in "${CARGO_HOME:-$HOME/.cargo}/bin" /root/.cargo/bin; do
  if [ -x "$d/cargo" ]; then
    case ":$PATH:" in *":$d:"*) ;; *) PATH="$d:$PATH" ;; esac
  fi
done
export PATH
VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORN_BUILD_DIR=${VORN_BUILD_DIR:-$VORN_ROOT/build}
export VORN_ROOT VORN_BUILD_DIR
