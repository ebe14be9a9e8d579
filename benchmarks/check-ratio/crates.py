"""Writes the two crates that scripts/check-ratio.sh times: one that calls the
macros, and its written-out twin, in which every call is replaced by the
macro's own expansion (printed by vorn_print_expansion). Both crates carry the
same crate attributes and lints; neither may warn.

A third crate, `floor`, calls a macro that does nothing but hand each call's
stored expansion text to the compiler's lexer: what the compiler itself pays
for a macro call with that output, which no work on our side can go below.
A fourth, `replay`, is the macro crate's own text against the macros built
with the `bench-replay` feature: its checks are answered with the output
buffers a recorded check got from the C++ library, so it pays for the
bridge and the compiler's handling of exactly that output, and for no C++
work.

Usage: crates.py KIND WORK ROOT PRINTER   (KIND: query, derive or migrate)
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

kind, work, root, printer = sys.argv[1:5]
macro_dir, hand_dir = f"{work}/macro", f"{work}/hand"
floor_dir, floor_macro_dir = f"{work}/floor", f"{work}/floor-macro"
replay_dir = f"{work}/replay"


def package(d, name, sections):
    """A crate folder with its manifest: the package, then `sections`."""
    os.makedirs(f"{d}/src", exist_ok=True)
    with open(f"{d}/Cargo.toml", "w") as f:
        f.write(f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
                f'{sections}\n[workspace]\n')


runtime = f'vorn = {{ path = "{root}/tests/vorn" }}\n'
package(macro_dir, f"check-ratio-{kind}-macro", f"[dependencies]\n{runtime}")
package(hand_dir, f"check-ratio-{kind}-hand", f"[dependencies]\n{runtime}")
package(floor_dir, f"check-ratio-{kind}-floor",
        f'[dependencies]\n{runtime}floor-macro = {{ path = "../floor-macro" }}\n')
package(floor_macro_dir, "floor-macro", "[lib]\nproc-macro = true\n")
package(replay_dir, f"check-ratio-{kind}-replay",
        f'[dependencies]\n{runtime}vorn-macros = {{ path = "{root}/macros", features = ["bench-replay"] }}\n')

# Each crate's text is a list of pieces: plain text of both crates, ("macro",
# text) or ("hand", text) of one of them, or a macro call ("call", the text
# of the call, entry name, entry input), whose printed expansion the
# written-out crate gets in its place.
pieces = []
# Written out, some expansions would be linted (records' unread fields, the
# import of a trait for binding arguments where there are none), which the
# compiler does not do for what another crate's macro expanded; both crates
# allow the same lints. The parentheses around a cast in an integer enum's
# match arms are not allowed but taken out of the written-out crate (see
# drop_unnecessary_parentheses).
header = "#![allow(dead_code, unused_imports)]\n\n"

if kind == "query":
    # Cache files: columns of varied types and nullability, 0-4 parameters,
    # anonymous records, named records and scalars.
    columns = [  # (cache type, flags, nullable, Rust type)
        ("LongLong", "NOT_NULL | BINARY", False, "i64"),
        ("VarString", "", True, "String"),
        ("Double", "", True, "f64"),
        ("Long", "NOT_NULL", False, "i32"),
        ("Blob", "BLOB | BINARY", True, "Vec<u8>"),
        ("LongLong", "UNSIGNED", True, "u64"),
        ("Short", "", True, "i16"),
        ("Float", "", True, "f32"),
        ("String", "", False, "String"),
        ("Long", "UNSIGNED", True, "u32"),
        ("VarString", "NOT_NULL", False, "String"),
        ("LongLong", "", True, "i64"),
    ]
    params = [("a0", "i64"), ("a1", "&str"), ("a2", "f64"), ("a3", "i32")]
    os.makedirs(f"{macro_dir}/.vorn", exist_ok=True)
    for i in range(300):
        shape = i % 3  # 0 anonymous record, 1 named record, 2 scalar
        ncols = 1 if shape == 2 else 1 + (i * 7) % 12
        nparams = i % 5
        cols = [columns[(i + c) % len(columns)] for c in range(ncols)]
        names = [f"c{c}_{i}" for c in range(ncols)]
        where = " AND ".join(f"k{p} = ?" for p in range(nparams))
        sql = f"SELECT {', '.join(names)} FROM t{i}" + (f" WHERE {where}" if where else "")
        digest = hashlib.sha256(sql.encode()).hexdigest()
        data = {
            "db_name": "MySQL",
            "query": sql,
            "describe": {
                "columns": [
                    {"ordinal": n, "name": name,
                     "type_info": {"type": t, "flags": fl, "max_size": None}}
                    for n, (name, (t, fl, _, _)) in enumerate(zip(names, cols))
                ],
                "parameters": {"Right": nparams},
                "nullable": [c[2] for c in cols],
            },
            "hash": digest,
        }
        with open(f"{macro_dir}/.vorn/query-{digest}.json", "w") as f:
            f.write(json.dumps(data, indent=2) + "\n")
        args = [p for p, _ in params[:nparams]]
        # Only as many parameters as the statement binds (a `&str` among them
        # cannot be a default one).
        sig = ", ".join(f"{p}: {t}" for p, t in params[:nparams])
        arg_text = "".join(f", {a}" for a in args)
        entry_args = f", args = [{', '.join(args)}]" if args else ""
        if shape == 1:
            fields = "".join(
                f"    pub {n}: {'Option<' + t + '>' if null else t},\n"
                for n, (_, _, null, t) in zip(names, cols))
            pieces.append(f"pub struct Rec{i} {{\n{fields}}}\n\n")
            call = f"vorn::query_as!(Rec{i}, \"{sql}\"{arg_text})"
            entry = f'record = Rec{i}, source = "{sql}"{entry_args}'
        elif shape == 2:
            call = f"vorn::query_scalar!(\"{sql}\"{arg_text})"
            entry = f'scalar = _, source = "{sql}"{entry_args}'
        else:
            call = f"vorn::query!(\"{sql}\"{arg_text})"
            entry = f'source = "{sql}"{entry_args}'
        pieces.append(f"pub fn q{i}({sig}) -> usize {{\n    let q = ")
        pieces.append(("call", call, "expand_query", entry))
        pieces.append(";\n    q.sql().len()\n}\n\n")

elif kind == "derive":
    # Text and integer enums, transparent and plain newtypes, Encode and
    # Decode alone, FromRow over named, tuple, generic, lifetime and
    # flattened structs: 25 of each of the 8 forms.
    def item(derives, attrs, body):
        # The macro crate: the derive list and the item with its attributes;
        # the written-out one: the item without `#[vorn(..)]` attributes (a
        # `#[repr]` stays: the written-out casts need it), then each
        # expansion.
        pieces.append(("macro", f"#[derive({', '.join('vorn::' + d for d in derives)})]\n{attrs}{body}\n"))
        plain = re.sub(r"#\[vorn\([^]]*\)\] ?", "", attrs + body)
        for d in derives:
            entry = {"Type": "derive_type", "Encode": "derive_encode",
                     "Decode": "derive_decode", "FromRow": "derive_from_row"}[d]
            pieces.append(("call", "", entry, (attrs + body).replace("\n", " ")))
        pieces.insert(len(pieces) - len(derives), ("hand", plain + "\n"))

    rules = ["snake_case", "lowercase", "UPPERCASE", "camelCase", "PascalCase",
             "SCREAMING_SNAKE_CASE", "kebab-case"]
    reprs = ["i32", "u8", "i64", "u16", "i8"]
    for i in range(25):
        item(["Type"], f'#[vorn(rename_all = "{rules[i % len(rules)]}")]\n',
             f"pub enum Mood{i} {{ VeryHappy, Happy, #[vorn(rename = \"meh\")] SoSo, Sad, NotSure{i} }}")
        item(["Type"], f"#[repr({reprs[i % len(reprs)]})]\n",
             f"pub enum Status{i} {{ Active = 1, Suspended = 2, Deleted = 3, Archived = {4 + i} }}")
        item(["Type"], "#[vorn(transparent)]\n", f"pub struct Id{i}(pub {['i64', 'String', 'u32', 'f64'][i % 4]});")
        item(["Type"], "", f"pub struct Name{i}(pub {['String', 'i32', 'u64'][i % 3]});")
        item(["Encode", "Decode"], f"#[repr({reprs[(i + 2) % len(reprs)]})]\n",
             f"pub enum Level{i} {{ Low = 10, Mid = 20, High = {30 + i} }}")
        item(["FromRow"], '#[vorn(rename_all = "camelCase")]\n',
             f"pub struct Account{i} {{ pub user_id: i64, #[vorn(rename = \"Mail\")] pub email: String, "
             f"#[vorn(default)] pub nickname: Option<String>, #[vorn(try_from = \"i64\")] pub count: u32, "
             f"pub score_{i}: f64 }}")
        if i % 3 == 0:
            item(["FromRow"], "", f"pub struct Pair{i}(pub i32, pub String, pub Option<i64>);")
        elif i % 3 == 1:
            item(["FromRow"], "#[derive(Default)]\n#[vorn(default)]\n",
                 f"pub struct Page{i}<T> {{ pub items: T, pub total_{i}: i64 }}")
        else:
            item(["FromRow"], "#[derive(Default)]\n#[vorn(default)]\n",
                 f"pub struct Label{i}<'r> {{ pub text: &'r str, pub id_{i}: i64 }}")
        item(["FromRow"], "",
             f"pub struct Customer{i} {{ pub name: String, #[vorn(flatten)] pub account: Account{i}, "
             f"#[vorn(skip)] pub cached_{i}: Option<String> }}")

elif kind == "migrate":
    # 100 directories of 1-12 migrations: simple, reversible pairs, marked
    # `-- no-transaction`, of varied sizes.
    for i in range(100):
        d = f"{macro_dir}/migrations/m{i}"
        os.makedirs(d, exist_ok=True)
        for n in range(1 + i % 12):
            body = "".join(f"CREATE TABLE t{i}_{n}_{k} (id BIGINT PRIMARY KEY, name TEXT);\n"
                           for k in range(1 + (i + n) % 20))
            if n % 4 == 1:
                with open(f"{d}/{n + 1:04}_step_{n}.up.sql", "w") as f:
                    f.write(body)
                with open(f"{d}/{n + 1:04}_step_{n}.down.sql", "w") as f:
                    f.write(f"DROP TABLE t{i}_{n}_0;\n")
            else:
                with open(f"{d}/{n + 1:04}_step_{n}.sql", "w") as f:
                    f.write(("-- no-transaction\n" if n % 4 == 3 else "") + body)
        pieces.append(f"pub static MIGRATOR_{i}: vorn::migrate::Migrator = ")
        pieces.append(("call", f'vorn::migrate!("./migrations/m{i}")', "migrate", f'"./migrations/m{i}"'))
        pieces.append(";\n")
else:
    sys.exit(f"unknown crate kind {kind} (query, derive or migrate)")

calls = [p for p in pieces if isinstance(p, tuple) and p[0] == "call"]
# Kept, so that the calls can be expanded again alone (profiles, benchmarks).
with open(f"{work}/calls.tsv", "w") as f:
    f.write("".join(f"{entry}\t{inp}\n" for _, _, entry, inp in calls))
printed = subprocess.run(
    [printer], stdin=open(f"{work}/calls.tsv"),
    capture_output=True, text=True, env=dict(os.environ, CARGO_MANIFEST_DIR=macro_dir))
if printed.returncode != 0:
    sys.exit(f"vorn_print_expansion failed:\n{printed.stderr}")
expansions = iter(printed.stdout.splitlines())
macro_text, hand_text = header, header
for p in pieces:
    if isinstance(p, str):
        macro_text += p
        hand_text += p
    elif p[0] == "macro":
        macro_text += p[1]
    elif p[0] == "hand":
        hand_text += p[1]
    else:
        macro_text += p[1]
        hand_text += next(expansions) + ("\n" if p[1] == "" else "")
for d in (macro_dir, replay_dir):
    with open(f"{d}/src/lib.rs", "w") as f:
        f.write(macro_text)
# The replay crate's recorded check reads the same cache files and
# migrations, from its own folder.
for inputs in (".vorn", "migrations"):
    shutil.rmtree(f"{replay_dir}/{inputs}", ignore_errors=True)
    if os.path.isdir(f"{macro_dir}/{inputs}"):
        shutil.copytree(f"{macro_dir}/{inputs}", f"{replay_dir}/{inputs}")
with open(f"{hand_dir}/src/lib.rs", "w") as f:
    f.write(hand_text)


def drop_unnecessary_parentheses(d):
    """The written-out crate as its developer would keep it: the parentheses
    the compiler flags as unnecessary are taken out as it suggests. Allowing
    the lint instead would leave a cost no kept crate carries: an allowed
    `unused_parens` still works out its suggestion, which copies the file's
    text up to each flagged span (for the 175 casts of the derive crate,
    about 85 M of the check's 620 M instructions, a cost growing with the
    square of the file). Any warning left then fails the timed checks."""
    done = subprocess.run(["cargo", "check", "--offline", "--message-format=json"], cwd=d,
                          capture_output=True, text=True)
    edits = set()
    for line in done.stdout.splitlines():
        message = json.loads(line)
        if message.get("reason") != "compiler-message":
            continue
        message = message["message"]
        if (message.get("code") or {}).get("code") != "unused_parens":
            continue
        for child in message["children"]:
            for span in child["spans"]:
                if span["suggested_replacement"] is not None:
                    edits.add((span["byte_start"], span["byte_end"], span["suggested_replacement"]))
    if not edits:
        return
    with open(f"{d}/src/lib.rs", "rb") as f:
        text = f.read()
    for start, end, replacement in sorted(edits, reverse=True):
        text = text[:start] + replacement.encode() + text[end:]
    with open(f"{d}/src/lib.rs", "wb") as f:
        f.write(text)


drop_unnecessary_parentheses(hand_dir)

# The floor: the same calls, each answered by a macro of its own crate that
# returns the stored text of the expansion(s) at its index. Derives get one
# derive whose index is the item's first attribute.
texts, floor_text, printed_lines = [], header, iter(printed.stdout.splitlines())
for p in pieces:
    if isinstance(p, str):
        floor_text += p
    elif p[0] == "hand":
        pass
    elif p[0] == "macro" and kind == "derive":
        derive_line, rest = p[1].split("\n", 1)
        floor_text += f"#[derive(floor_macro::Floor)]\n#[floor_index({len(texts)})]\n{rest}"
        texts.append("\n".join(next(printed_lines) for _ in range(derive_line.count("vorn::"))))
    elif p[0] == "macro":
        floor_text += p[1]
    else:
        if kind != "derive":
            floor_text += f"floor_macro::expand!({len(texts)})"
            texts.append(next(printed_lines))
with open(f"{floor_dir}/src/lib.rs", "w") as f:
    f.write(floor_text)
with open(f"{floor_macro_dir}/src/lib.rs", "w") as f:
    f.write("use proc_macro::{TokenStream, TokenTree};\n\nstatic EXPANSIONS: &[&str] = &[\n")
    def raw(t):  # a raw string literal no text can end early
        fence = "#" * (1 + max((len(m) for m in re.findall(r'"(#*)', t)), default=0))
        return f'r{fence}"{t}"{fence}'
    f.write("".join(f"    {raw(t)},\n" for t in texts))
    f.write("""];

fn index(stream: TokenStream) -> usize {
    stream.to_string().parse().expect("an index")
}

#[proc_macro]
pub fn expand(input: TokenStream) -> TokenStream {
    EXPANSIONS[index(input)].parse().unwrap()
}

/// The index is the item's first attribute, `#[floor_index(N)]`.
#[proc_macro_derive(Floor, attributes(floor_index, vorn))]
pub fn floor(input: TokenStream) -> TokenStream {
    let attribute = input.into_iter().nth(1).expect("#[floor_index(N)]");
    let TokenTree::Group(attribute) = attribute else { panic!("#[floor_index(N)]") };
    let Some(TokenTree::Group(args)) = attribute.stream().into_iter().nth(1) else { panic!("#[floor_index(N)]") };
    EXPANSIONS[index(args.stream())].parse().unwrap()
}
""")
print(f"{len(calls)} macro calls")
