#!/usr/bin/env bash
# `migrate!`'s cost in a user's build (scripts/check-ratio.sh migrate).
# Usage: scripts/migrate-check-ratio.sh [RUNS]
exec bash "$(dirname "$0")/check-ratio.sh" migrate "$@"
