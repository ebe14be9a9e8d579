#!/usr/bin/env bash
# The query macro's cost in a user's build (scripts/check-ratio.sh query).
# Usage: scripts/query-check-ratio.sh [RUNS]
exec bash "$(dirname "$0")/check-ratio.sh" query "$@"
