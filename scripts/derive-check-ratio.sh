#!/usr/bin/env bash
# The derives' cost in a user's build (scripts/check-ratio.sh derive).
# Usage: scripts/derive-check-ratio.sh [RUNS]
exec bash "$(dirname "$0")/check-ratio.sh" derive "$@"
