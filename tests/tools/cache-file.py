#!/usr/bin/env python3
"""Writes an offline cache file (query-<sha256>.json) for a statement, as a
live expansion would, so fixtures can carry committed cache files.

  cache-file.py DIR (--sql TEXT | --sql-file PATH) [--db NAME]
                [--column NAME TYPE FLAGS NULLABLE]...
                [--params N | --param-type TYPE FLAGS ...]

TYPE is a column type name ("LongLong", "VarString", ...), FLAGS the flag
names joined by " | " ("" for none), NULLABLE true, false or null. The SQL of
--sql-file is taken byte for byte (its hash must match what the macro reads).
"""
import argparse
import hashlib
import json
import os
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    src = p.add_mutually_exclusive_group(required=True)
    src.add_argument("--sql")
    src.add_argument("--sql-file")
    p.add_argument("--db", default="MySQL")
    p.add_argument("--column", nargs=4, action="append", default=[], metavar=("NAME", "TYPE", "FLAGS", "NULLABLE"))
    p.add_argument("--params", type=int)
    p.add_argument("--param-type", nargs=2, action="append", metavar=("TYPE", "FLAGS"))
    a = p.parse_args()

    sql = a.sql if a.sql is not None else open(a.sql_file, "rb").read().decode("utf-8")
    digest = hashlib.sha256(sql.encode("utf-8")).hexdigest()
    nullable = {"true": True, "false": False, "null": None}
    columns = [
        {"ordinal": i, "name": name, "type_info": {"type": ty, "flags": flags, "max_size": None}}
        for i, (name, ty, flags, _) in enumerate(a.column)
    ]
    if a.param_type:
        params = {"Left": [{"type": t, "flags": f, "max_size": None} for t, f in a.param_type]}
    elif a.params is not None:
        params = {"Right": a.params}
    else:
        params = None
    data = {
        "db_name": a.db,
        "query": sql,
        "describe": {"columns": columns, "parameters": params, "nullable": [nullable[c[3]] for c in a.column]},
        "hash": digest,
    }
    os.makedirs(a.dir, exist_ok=True)
    path = os.path.join(a.dir, "query-%s.json" % digest)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(json.dumps(data, indent=2, ensure_ascii=False) + "\n")
    print(path)


if __name__ == "__main__":
    sys.exit(main())
