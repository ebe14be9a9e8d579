#!/usr/bin/env bash
# Writes the cache files in .vorn/ for the example's statements, as a live
# expansion against the database of ./migrations would have.
set -euo pipefail
cd "$(dirname "$0")"
T=../../tests/tools/cache-file.py
rm -rf .vorn
$T .vorn --sql "SELECT id, name, email FROM accounts WHERE id = ?" --params 1 \
  --column id LongLong "NOT_NULL | PRIMARY_KEY | AUTO_INCREMENT | BINARY" false \
  --column name VarString "NOT_NULL" false --column email VarString "" true
$T .vorn --sql "SELECT COUNT(*) FROM accounts WHERE email IS NULL" --params 0 --column "COUNT(*)" LongLong "NOT_NULL | BINARY" false
$T .vorn --sql-file queries/rename_account.sql --params 2
