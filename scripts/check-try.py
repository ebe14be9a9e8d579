#!/usr/bin/env python3
"""Finds TRY( after another element of a braced initializer in the C++ sources.

When TRY's statement expression returns from inside `Node{a, TRY(f())}`,
g++ does not destroy the members already built, so every failure leaks them
(support/try.hpp). The value is read into a local first instead; a TRY as
the first element has nothing built before it and is left alone. This check
reads the sources as text: comments, strings and character literals are
blanked, then every `{` is classed as a block (after `)`, `;`, `}`, `]`,
`else`, `do`, a `-> Type` return type, `const`, ...) or an initializer
(after a name, `=`, `(`, `,`, `return`, or inside another initializer), and
a TRY( whose nearest open brace is an initializer that already holds an
element before it is reported.

Usage: scripts/check-try.py [ROOT]   (exit 1 with one line per finding)
"""
import pathlib
import re
import subprocess
import sys

BLOCK_WORDS = {"else", "do", "try", "const", "noexcept", "override", "final", "mutable",
               "namespace", "struct", "class", "union", "enum", "extern"}
DECL_WORDS = {"namespace", "struct", "class", "union", "enum"}


def blank(text):
    """Comments, string and character literals (raw strings too) as spaces, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):  # digit separator 0x3F'C7FF
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


TOKEN = re.compile(r"[A-Za-z_]\w*|->|::|\S")


def findings(path, text):
    src = blank(text)
    tokens = [(m.group(), m.start()) for m in TOKEN.finditer(src)]
    stack = []  # True for an initializer brace
    found = []
    for k, (tok, pos) in enumerate(tokens):
        if tok == "{":
            prev = tokens[k - 1][0] if k else ";"
            if prev in {")", ";", "}", "]", ":", "->"} or prev in BLOCK_WORDS:
                init = False
            elif prev == "{":
                init = bool(stack and stack[-1][0])
            elif prev in {"=", "(", ",", "return", "<", "?"}:
                init = True
            else:
                # A name or `>`: a type's initializer, unless a return type
                # (`-> T {`, `-> Result<T> {`) or a declaration (`struct X {`,
                # `class A : public B {`) stands before it in this statement.
                init = True
                depth = 0
                for back in range(k - 1, -1, -1):
                    t = tokens[back][0]
                    if t in {")", "]", ">"}:
                        depth += 1
                    elif t in {"(", "[", "<"}:
                        if depth == 0:
                            break
                        depth -= 1
                    elif depth == 0 and t in {";", "{", "}", "=", ","}:
                        break
                    elif depth == 0 and (t == "->" or t in DECL_WORDS):
                        init = False
                        break
            # [initializer?, an element before this point?, paren depth inside]
            stack.append([init, False, 0])
        elif tok == "}":
            if stack:
                stack.pop()
        elif stack and tok in {"(", "["}:
            stack[-1][2] += 1
        elif stack and tok in {")", "]"}:
            stack[-1][2] = max(0, stack[-1][2] - 1)
        elif stack and tok == "," and stack[-1][2] == 0:
            stack[-1][1] = True
        elif tok == "TRY" and k + 1 < len(tokens) and tokens[k + 1][0] == "(":
            if stack and stack[-1][0] and stack[-1][1]:
                line = src.count("\n", 0, pos) + 1
                found.append(f"{path}:{line}: TRY( after another element of a braced initializer: read the value into a local first (support/try.hpp)")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    files = subprocess.run(["git", "-C", str(root), "ls-files", "*.cpp", "*.hpp"], capture_output=True, text=True,
                           check=True).stdout.split()
    out = []
    for name in files:
        if name == "support/try.hpp":
            continue
        path = root / name
        if path.is_file():
            out += findings(name, path.read_text(encoding="utf-8", errors="replace"))
    for line in out:
        print(line)
    if out:
        print("check-try: TRY( after another element of a braced initializer leaks what was built before it when it returns; see support/try.hpp", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
