#!/usr/bin/env python3
"""Writes the guide's reference of the global words (docs/guide/reference/),
or checks that the committed pages are what it would write.

    tools/gen-reference.py KEL            write the pages
    tools/gen-reference.py KEL --check    compare them; exit 1 on a difference

KEL runs tools/reference-words.kel, which prints every global function with
its spec as JSON; this tool keeps the words a user may call (RULE below),
puts each on the page of its group and writes one line per word from its
spec: the usage with the arguments' and refinements' types, the datatype,
the spec's description, the refinements the spec marks as not built here
and its return types. Nothing on those pages is typed by hand, so a word
added, removed or respecified in kel shows as a difference in --check,
which names the word; a word whose spec has no description is refused by
name (write its doc string in kel, not on the page). The index gives each
word with its description's first sentence.

The pages of HAND_PAGES (tasks and values) are written by hand; the tool
only links them from the index. Their examples are run by
tools/check-guide.py like the guide's.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "..", "docs", "guide", "reference")

# Which global functions the reference lists, as the index page states it.
RULE = """\
A global word is listed when its value is a function (`native!`,
`action!`, `op!`, `function!` or `routine!`) once kel has started, except:

- words whose name starts with `_`;
- words whose spec describes them as for internal use ("Internal Use
  Only", "internal use only", "internal usage");
- the helpers the library's own code calls for its machinery, which
  take arguments only that code makes: {helpers}.

Other global words (datatypes such as `integer!`, constants such as
`none` and `newline`, objects such as `system`) are values, not calls:
the [Values](values.md) page lists them, and `help` describes them."""

# The library's helpers, named by the rule above.
HELPERS = [
    "collect-calls", "do-actor", "draw-on-image", "eval-path", "frame-index?", "link-sub-to-parent",
    "link-tabs-to-parent", "on-face-deep-change*", "pick-stack", "send-event-os", "stack-size?", "tracing?",
    "update-font-faces",
]

# A word's name is spelt as it was first met: `view` is met as `View` in
# system/build/config/modules before the view module defines it.
SPELLING = {"View": "view"}

# The hand-written pages the index links to: file, title, what they answer.
HAND_PAGES = [
    ("tasks.md", "Tasks", "which word, or which short idiom, does an everyday task: split, join, read lines, "
     "format numbers, sort records, dates, files, processes, JSON and CSV, exit"),
    ("values.md", "Values", "the words that hold values rather than functions: pi, tab, newline, space, "
     "yes/no/on/off, none and the others"),
]

# A refinement whose doc string says this is refused by kel here; the
# reference names it after the word's description.
NOT_BUILT = "not built here"

# The pages: file, title, one line on what the group holds, and its words.
# Conversions (`to-*`) and type tests (`integer?` ...) are recognised by
# their specs (see group_of); every other word is named here, and a word
# that is in no group stops the tool until it is given one.
GROUPS = [
    ("series.md", "Series", "blocks, strings and every other series: positions, changes, searching, sets", """
        alter append at back change clear collect copy difference empty? exclude extract fifth find first
        fourth head head? index? insert intersect last last? length? move new-line new-line? next offset?
        pick poke put remove repend replace reverse second select single? skip sort swap tail tail? take
        third union unique"""),
    ("strings.md", "Strings and parse", "text, characters and the parse dialect", """
        a-an charset count-chars dehex ellipsize-at enhex lowercase pad parse parse-trace rejoin split trim
        uppercase"""),
    ("math.md", "Math and comparison", "arithmetic, bits, trigonometry, rounding and comparing values", """
        * ** + - / // % < << <= <> = =? == > >= >> >>> absolute add and and~ arccosine arcsine arctangent
        arctangent2 acos asin atan atan2 average complement complement? cos cosine divide equal? even? exp
        greater-or-equal? greater? lesser-or-equal? lesser? log-10 log-2 log-e math max min mod modulo
        multiply NaN? negate negative? not-equal? odd? or or~ positive? power random remainder round same?
        shift shift-left shift-logical shift-right sign? sin sine sqrt square-root strict-equal? subtract
        sum tan tangent to-hex xor xor~ zero?"""),
    ("control.md", "Control", "conditions, loops, errors, throws and leaving a script", """
        all also any attempt break case catch cause-error comment continue do either exit forall foreach
        forever halt if loop not q quit quit-return remove-each repeat return switch throw try unless until
        while"""),
    ("functions.md", "Functions and contexts", "making functions, words and their values, objects, reactivity",
     """
        apply bind body-of class-of clear-reactions compose construct context context? deep-reactor does
        dump-reactions expand-directives extend func function get has in is keys-of no-react object quote
        react react? reactor reduce reflect relate routine set set-quiet set-slot-quiet spec-of
        stop-reactor unset value? values-of words-of"""),
    ("files.md", "Files and I/O", "files, directories, ports, URLs, the console's input and output", """
        ?? ask browse cd change-dir clean-path close create create-dir decode-url delete dir dir? dirize
        do-thru encode-url exists-thru? exists? get-current-dir input ll load-thru ls list-dir make-dir
        modify normalize-dir open open? path-thru prin print probe pwd query read read-thru register-scheme
        rename set-current-dir size? split-path suffix? to-kel-file to-local-file update what-dir write
        write-stdout"""),
    ("formats.md", "Data formats", "loading and saving values: Kel text, JSON, CSV, KELBIN, encodings, checksums",
     """
        checksum compress debase decompress enbase load load-csv load-json save scan to-csv to-json transcode
        transcode-trace"""),
    ("system.md", "System", "the process, time, the environment, the clipboard, help and the tools", """
        ? about call clock debug do-safe dt expand fetch-help flip-exe-flag get-env help help-string
        list-env now os-info to-local-date to-UTC-date profile read-clipboard recycle set-env show-memory-stats source stats time-it
        trace wait what write-clipboard"""),
    ("gui.md", "GUI", "view, faces, events, drawing and the requesters", """
        alert caret-to-offset center-face debug-info? distance? do-events do-no-sync draw dump-face face?
        find-flag? foreach-face get-current-screen get-face-pane get-focusable get-scroller hex-to-rgb
        insert-event-func layout make-face metrics? offset-to-caret offset-to-char overlap?
        remove-event-func request-color request-dir request-file request-font rtd-layout send send-event
        set-flag set-focus show size-text stop-events unview view within?"""),
    ("types.md", "Values and types", "datatypes, making and converting values, type tests", """
        as as-color as-ipv4 as-money as-pair as-point2D as-point3D as-rgba form make mold to type?"""),
]


def group_of(entry, named):
    """The page a word goes on, or None when no group has it."""
    if entry["name"] in named:
        return named[entry["name"]]
    description = entry["description"]
    if entry["name"].startswith("to-") and description.startswith("Convert to "):
        return "types.md"
    if entry["name"].endswith("?") and description.startswith("Returns true if the value is"):
        return "types.md"
    return None


def listed(entry):
    """Whether a user may call the word (RULE)."""
    description = entry["description"].lower()
    return not (entry["name"].startswith("_") or "internal us" in description or entry["name"] in HELPERS)


def usage(entry):
    """The word with its arguments and refinements as the spec gives them;
    an op! is written between its two arguments."""
    parts = []
    for item in entry["items"]:
        parts.append(item["name"] + (" " + item["types"] if item["types"] else ""))
    name = entry["name"]
    if entry["type"] == "op" and len(parts) >= 2:
        return " ".join([parts[0], name] + parts[1:])
    return " ".join([name] + parts)


def not_built(entry):
    """The refinements the spec marks as refused here."""
    return [i["name"] for i in entry["items"] if i["kind"] == "refinement" and NOT_BUILT in i["doc"].lower()]


def first_sentence(text):
    """A description's first sentence, for the index's one line."""
    for stop in (". ", "; "):
        if stop in text:
            text = text[:text.index(stop)]
    return text.rstrip(".") + "."


def line(entry):
    text = f"- `{usage(entry)}` ({entry['type']}!)"
    if entry["description"]:
        text += ": " + entry["description"].rstrip(".") + "."
    refused = not_built(entry)
    if refused:
        text += " Not built here: " + ", ".join(f"`{r}`" for r in refused) + "."
    if entry["returns"]:
        text += f" Returns `{entry['returns']}`."
    return text


def pages(entries):
    """The reference's pages as {file name: text}; raises SystemExit when a
    listed word has no group."""
    named = {}
    for file, _, _, words in GROUPS:
        for word in words.split():
            named[word] = file
    by_page = {file: [] for file, _, _, _ in GROUPS}
    lost = []
    for entry in entries:
        entry["name"] = SPELLING.get(entry["name"], entry["name"])
        if not listed(entry):
            continue
        page = group_of(entry, named)
        if page is None:
            lost.append(entry["name"])
        else:
            by_page[page].append(entry)
    stale = sorted(set(named) - {e["name"] for e in entries})
    if stale:
        raise SystemExit("words in GROUPS of tools/gen-reference.py that kel does not define: " + " ".join(stale))
    if lost:
        raise SystemExit("global words in no group of tools/gen-reference.py (add each to GROUPS): " + " ".join(lost))
    out = {}
    header = "<!-- Written by tools/gen-reference.py from kel's own specs: do not edit. -->\n"
    for file, title, about, _ in GROUPS:
        rows = sorted(by_page[file], key=lambda e: (e["name"].lower(), e["name"]))
        out[file] = (header + f"# {title}\n\nThe global words for {about}. One line each gives its arguments "
                     "(and their types), its datatype, what its spec says it does and the types it returns "
                     "when the spec gives them. `help word` in the console shows a word's refinements and "
                     "arguments in full.\n\n" + "\n".join(line(e) for e in rows) +
                     "\n\nBack to the [reference's index](README.md).\n")
    index = [header + "# Reference of the global words\n",
             "Every word a user may call, one page per group. The pages are written by "
             "`tools/gen-reference.py` from the specs kel itself reports (`spec-of`), and `make test` checks "
             "that they still match it.\n"]
    for file, title, about, _ in GROUPS:
        index.append(f"- [{title}]({file}) ({len(by_page[file])} words): {about}.")
    index.append("\nTo find a word by what it does, and for the idioms of tasks no single word does, see the "
                 "pages written by hand:\n")
    for file, title, about in HAND_PAGES:
        index.append(f"- [{title}]({file}): {about}.")
    index.append("\n## Which words are listed\n")
    index.append(RULE.format(helpers=", ".join(f"`{h}`" for h in HELPERS)) + "\n")
    index.append("## All the words\n")
    everything = sorted(((e["name"], file, e["description"]) for file in by_page for e in by_page[file]),
                        key=lambda p: (p[0].lower(), p[0]))
    titles = {file: title for file, title, _, _ in GROUPS}
    index.append("\n".join(f"- `{name}`: [{titles[file]}]({file})" + (": " + first_sentence(about) if about else "")
                            for name, file, about in everything))
    index.append("\nBack to the [guide](../README.md).\n")
    out["README.md"] = "\n".join(index)
    return out


def words_of(kel):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KEL_")}
    p = subprocess.run([kel, os.path.join(HERE, "reference-words.kel")], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL, env=env, timeout=600)
    if p.returncode != 0:
        raise SystemExit(f"{kel} could not list its words (status {p.returncode}):\n" + p.stderr.decode())
    return json.loads(p.stdout.decode())


def entry_name(row):
    """The word a page's line is about: the first name of its usage, or,
    for an op (written between its arguments), the second."""
    close = row.index("`", 3)
    names = row[3:close].split(" ")
    return names[1] if row[close:].startswith("` (op!)") and len(names) > 1 else names[0]


def rows_of(text, file, into):
    for row in text.split("\n"):
        if row.startswith("- `"):
            into[entry_name(row)] = (file, row)


def undescribed(entries):
    """The listed words whose spec gives no description, as messages."""
    return [f"no description: `{e['name']}` ({e['type']}!) has no doc string in its spec; write one in kel"
            for e in entries if listed(e) and not e["description"].strip()]


def check(want):
    """Compares the committed pages with the pages kel gives now; answers
    the differences, each naming the word or the page."""
    problems, committed, current = [], {}, {}
    unexplained = []
    for file, text in want.items():
        path = os.path.join(PAGES, file)
        if not os.path.exists(path):
            problems.append(f"{file}: not written (run tools/gen-reference.py KEL)")
            continue
        have = open(path, encoding="utf-8").read()
        if file != "README.md":
            rows_of(have, file, committed)
            rows_of(text, file, current)
        if have != text:
            unexplained.append(file)
    for name in sorted(set(current) - set(committed)):
        problems.append(f"missing: `{name}` is a global word of kel but not in the reference ({current[name][0]})")
    for name in sorted(set(committed) - set(current)):
        problems.append(f"extra: `{name}` is in the reference ({committed[name][0]}) but kel lists no such word")
    for name in sorted(set(committed) & set(current)):
        if committed[name] != current[name]:
            problems.append(f"changed: `{name}`\n    reference: {committed[name][0]}: {committed[name][1]}\n"
                            f"    kel now:   {current[name][0]}: {current[name][1]}")
    if not problems:
        problems += [f"{file}: differs from what kel gives" for file in unexplained]
    return problems


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    if len(args) != 1:
        raise SystemExit("usage: gen-reference.py KEL [--check]")
    entries = words_of(args[0])
    want = pages(entries)
    bare = undescribed(entries)
    if "--check" in sys.argv:
        stale = check(want)
        problems = bare + stale
        for p in problems:
            print(p)
        print(f"reference: {len(problems)} difference{'s' if len(problems) != 1 else ''} with kel's words")
        if stale:
            print("after changing a spec, rewrite the pages with `python3 tools/gen-reference.py build/Release/kel`")
        return 1 if problems else 0
    os.makedirs(PAGES, exist_ok=True)
    for file, text in want.items():
        with open(os.path.join(PAGES, file), "w", encoding="utf-8") as f:
            f.write(text)
    for p in bare:
        print(p)
    return 1 if bare else 0


if __name__ == "__main__":
    sys.exit(main())
