#!/usr/bin/env python3
"""Writes docs/internals/word-homes.md, where each global function of kel
lives, or checks that the committed page is what it would write.

    tools/gen-word-homes.py KEL            write the page
    tools/gen-word-homes.py KEL --check    compare it; exit 1 on a difference

KEL runs tools/reference-words.kel, which lists every global word whose
value is a function with its datatype. The tool finds each one's definition
in the sources:

- native: the `table[...] = {function, "word", spec}` entries of the native
  tables (runtime/evaluator/natives-*.cpp);
- action: the action table of runtime/evaluator/dispatch.cpp (each type's
  code is that type's slot in runtime/datatypes/);
- routine: the `{"word", R"~(spec)~", ..., function}` entries of the
  routine tables (environment/boot, runtime/evaluator, console, view);
- op: the `set 'word make op! :function` lines of the library;
- Kel function: the set-words at the start of a line (no indentation)
  and the `set 'word` of the .kel files the binary holds; a word set in several
  files names each, in the order of the library's boot-order;
- intrinsic: a Kel function that start-up gives a C++ twin (a row of
  `KEL_INTRINSIC_TABLE` in runtime/evaluator/intrinsics.h, which names the
  word and the file of its C++ body): both homes.

The page records the file and the defining name (the C++ function, the
table, or the set-word), not line numbers: a line number would make the
check fail on every unrelated edit above a definition, while the name is
one grep away and changes only when the definition moves or is renamed.
"""
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PAGE = os.path.join(ROOT, "docs", "internals", "word-homes.md")
REGENERATE = "python3 tools/gen-word-homes.py build/Release/kel"

NATIVE = re.compile(r'table\[\w+\]\s*=\s*\{\s*([\w:<>]+)\s*,\s*"([^"]+)"')
ACTION = re.compile(r'^\s*\{"([^"]+)", \d+,', re.M)
ROUTINE = re.compile(r'\{\s*"([^"]+)",\s*(?:R"~\(.*?\)~"|"(?:[^"\\]|\\.)*")\s*,([^{}]*?)\}', re.S)
PREDICATE = re.compile(r'(KEL_TYPE(?:SET)?_PREDICATE)\("([^"]+)"')
INTRINSIC = re.compile(r'X\(\w+,\s*"([^"]+)",\s*"[^"]+",\s*"([^"]+)"')
OP = re.compile(r"^\s*set '(\S+) make op! :(\S+)", re.M)


def rel(path):
    return os.path.relpath(path, ROOT)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sources(patterns):
    files = []
    for p in patterns:
        files += sorted(glob.glob(os.path.join(ROOT, p)))
    return files


def kel_files():
    """The .kel files the binary holds, in the library's boot order (a name
    with a folder is from the repository's root)."""
    files = []
    for line in read(os.path.join(ROOT, "environment/library/boot-order")).split("\n"):
        name = line.strip()
        if name.endswith(".kel"):
            files.append(os.path.join(ROOT, name) if "/" in name else os.path.join(ROOT, "environment/library", name))
    return files


def homes():
    """{word: [(kind, file, name)]} from the sources."""
    found = {}

    def add(word, kind, path, name):
        # Words are found whatever their case (`View` is met before `view:`).
        found.setdefault(word.lower(), []).append((kind, rel(path), name))

    for path in sources(["runtime/evaluator/natives*.cpp"]):
        for m in NATIVE.finditer(read(path)):
            add(m.group(2), "native", path, m.group(1))
    dispatch = os.path.join(ROOT, "runtime/evaluator/dispatch.cpp")
    for m in ACTION.finditer(read(dispatch)):
        if m.group(1):
            add(m.group(1), "action", dispatch, "ACTIONS")
    for path in sources(["environment/boot/*.cpp", "runtime/evaluator/*.cpp", "console/*.cpp", "view/*.cpp",
                         "view/*/*.cpp"]):
        for m in ROUTINE.finditer(read(path)):
            # The first entry of a word in a file is its table's; a later
            # match is a list of names (the order of the table's words).
            if not any(h[:2] == ("routine", rel(path)) for h in found.get(m.group(1).lower(), [])):
                names = re.findall(r"[A-Za-z_]\w*", m.group(2))
                add(m.group(1), "routine", path, names[-1] if names else "")
        for m in PREDICATE.finditer(read(path)):
            add(m.group(2), "routine", path, m.group(1))
    intrinsic = {m.group(1): m.group(2) for m in INTRINSIC.finditer(read(os.path.join(ROOT, "runtime/evaluator/intrinsics.h")))}
    for path in kel_files():
        text = read(path)
        for m in OP.finditer(text):
            add(m.group(1), "op", path, "make op! :" + m.group(2))
        # A set-word at the start of a line (a global of the file), or
        # `set 'word` anywhere (a context setting a global).
        for m in re.finditer(r"(?:^\s*set '([^\s\[\]()]+)\s|^([^\s;\[\]()\"'/:]+):\s)", text, re.M):
            word = m.group(1) or m.group(2)
            kind, name = "Kel function", (f"set '{word}" if m.group(1) else word + ":")
            if word in intrinsic:
                kind = "intrinsic"
                name += " (C++: " + intrinsic[word] + ")"
            if (kind, rel(path), name) not in found.get(word.lower(), []):
                add(word, kind, path, name)
    return found


KINDS = {"native": ["native"], "action": ["action"], "routine": ["routine"], "op": ["op"],
         "function": ["Kel function", "intrinsic"]}


def rows(entries):
    found = homes()
    out = []
    for e in sorted(entries, key=lambda e: (e["name"].lower(), e["name"])):
        kinds = KINDS.get(e["type"], [])
        places = [h for h in found.get(e["name"].lower(), []) if h[0] in kinds]
        if not places:
            out.append((e["name"], e["type"] + "!", "(made at run time; no definition by name)", ""))
            continue
        kind = places[0][0]
        out.append((e["name"], kind, "<br>".join(f"`{f}`" for _, f, _ in places),
                    "<br>".join(f"`{n}`" if n else "" for _, _, n in places)))
    return out


def page(entries):
    table = rows(entries)
    text = ["<!-- Written by tools/gen-word-homes.py from kel's global words and the sources: do not edit. -->",
            "# Word homes: where each global function is defined", "",
            "Every global word whose value is a function once kel has started, with its kind and the file that "
            "defines it. The last column names the definition: the C++ function of a native or routine, the "
            "action table (each datatype's code for an action is that type's slot in `runtime/datatypes/`), "
            "the op's function, or the Kel set-word; grep for it to find the line. A word set in several files "
            "lists each, in load order (the last one holds). An intrinsic is a Kel function that start-up "
            "pairs with C++ code doing the same (runtime/evaluator/intrinsics.h). The page is checked in the release pass of "
            f"tools/run-tests.sh; after a change, run `{REGENERATE}`.", "",
            f"{len(table)} words.", "",
            "| word | kind | file | definition |", "|---|---|---|---|"]
    for word, kind, files, names in table:
        text.append(f"| `{word.replace('|', '&#124;')}` | {kind} | {files} | {names} |")
    return "\n".join(text) + "\n"


def words_of(kel):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KEL_")}
    p = subprocess.run([kel, os.path.join(ROOT, "tools", "reference-words.kel")], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, timeout=600)
    if p.returncode != 0:
        raise SystemExit(f"{kel} could not list its words (status {p.returncode}):\n" + p.stderr.decode())
    return json.loads(p.stdout.decode())


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    if len(args) != 1:
        raise SystemExit("usage: gen-word-homes.py KEL [--check]")
    want = page(words_of(args[0]))
    if "--check" in sys.argv:
        have = read(PAGE) if os.path.exists(PAGE) else ""
        if have == want:
            return 0
        old = set(have.split("\n")) - set(want.split("\n"))
        new = set(want.split("\n")) - set(have.split("\n"))
        for line in sorted(old):
            print("committed: " + line)
        for line in sorted(new):
            print("kel now:   " + line)
        print(f"docs/internals/word-homes.md is stale: run `{REGENERATE}` and commit the page")
        return 1
    with open(PAGE, "w", encoding="utf-8") as f:
        f.write(want)
    return 0


if __name__ == "__main__":
    sys.exit(main())
