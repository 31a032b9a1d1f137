#!/usr/bin/env python3
"""Runs every example of the user's guide (docs/guide/*.md and its reference,
docs/guide/reference/*.md) with a kel executable and compares what it
prints with the output the page shows.

    tools/check-guide.py KEL [PAGE.md ...]

The pages mark their examples with fenced blocks (``` or, for output that
holds a row of backticks, ~~~). The word after the fence names the kind;
words of the form name=value after it are for this runner (a Markdown
viewer shows neither):

  ```kel              Kel code, run as a script (a `Kel []` header is put
                      before it unless it has one) in the page's directory.
  ```output           What the `kel` block before it prints, standard output
                      and error together. A `kel` block without one must
                      print nothing. `status=N` (default 0) is the exit
                      status the script must end with.
  ```kel file=NAME    Not run: written into the page's directory as NAME,
                      for the blocks that follow (a shell command, `do`,
                      `load`). With `part=N` (N above 1) the block is
                      added to the end of the file, so that a page can
                      show a long file piece by piece.
  ```console          A console session: the lines after the ">> " prompt,
                      and the continuation lines after a cue such as
                      "[    ", are typed into a piped console; every other
                      line is what the console must print after its banner.
  ```shell            Shell commands after "$ ", run by bash one after the
                      other in the page's directory with kel on the PATH;
                      the other lines are what they must print.
  ```screen           What the terminal shows while the `kel` block before
                      it runs in a tmux pane (`size=COLSxROWS`, default
                      60x12): its rows without trailing blanks, the empty
                      rows at the end dropped. Once the program has ended,
                      a line "[status N]" gives its exit status (128 + the
                      signal's number when a signal ended it). Several
                      screen blocks follow one program through its steps:
                      `keys=...` (tmux key names, text in double quotes)
                      are typed once the screen before has been shown, so
                      the first block has none. `run=console` on the first
                      block runs the console (kel without a script) in
                      place of a `kel` block.

Outputs compare line by line, blanks at the ends of lines aside, and the
console's banner matches whatever version it names.

Each page has a scratch directory of its own, which is also HOME, so the
blocks of a page share files in their order and nothing outside is touched
(a `file=` name may hold folders; they are made). Each page has an HTTP
server on 127.0.0.1 too, the one a reader starts with
`python3 -m http.server 8000 --bind 127.0.0.1` in the page's folder
`site`: it serves the files the page put there, and answers 404 for
others and 501 to a POST. A page writes its address as 127.0.0.1:8000,
which is replaced by the server's real port in the code and back in the
output. Waits for screens poll the pane; there are
no fixed sleeps. The runner prints each mismatch with the page and line of
the example and exits 1 if any example failed.
"""
import concurrent.futures
import difflib
import functools
import glob
import http.server
import itertools
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

LIMIT = 600  # seconds for one example to finish or a screen to appear: only a hang
# reaches it, however busy the machine
PAGE_ADDRESS = "127.0.0.1:8000"
PANES = itertools.count(1)  # the tmux servers' numbers, shared by the pages run side by side
FENCE = re.compile(r"^(```|~~~)(\S*)(.*)$")
CUE = re.compile(r"^[\[({<\"]    ")
BANNER = re.compile(r"^--== Kel \S+ ==--", re.M)
BANNER_LINES = re.compile(r"\A--== Kel \S+ ==-- *\nType HELP for starting information\. *\n *\n")


def same(want, got):
    """Whether the output shown is the output got: the same lines, blanks at
    their ends aside (a page cannot show them), and the console's banner
    with any version number."""
    def norm(text):
        text = BANNER.sub("--== Kel VERSION ==--", text)
        return [line.rstrip(" ") for line in text.rstrip("\n").split("\n")]
    return norm(want) == norm(got)


class Block:
    def __init__(self, kind, attrs, text, line):
        self.kind, self.attrs, self.text, self.line = kind, attrs, text, line


def blocks_of(path):
    """The fenced blocks of a page in their order."""
    blocks, lines = [], open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, body = i + 1, []
        i += 1
        while i < len(lines) and lines[i] != m.group(1):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: a block is not closed")
        attrs = dict(a.split("=", 1) for a in shlex.split(m.group(3)) if "=" in a)
        blocks.append(Block(m.group(2), attrs, "\n".join(body), start))
        i += 1
    return blocks


class Site(http.server.SimpleHTTPRequestHandler):
    """`python3 -m http.server`'s handler, quiet."""
    def log_message(self, *args):
        pass


class Runner:
    def __init__(self, kel, port, home):
        self.kel = os.path.abspath(kel)
        self.port = port
        self.home = home

    def env(self, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith("KEL_")}
        env.update(HOME=home, LANG="C.UTF-8", TZ="UTC", TERM="dumb")
        env["PATH"] = os.path.dirname(self.kel) + os.pathsep + env.get("PATH", "")
        # The examples' clipboard is the one inside the process, and they
        # reach the local server directly.
        for name in ("COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "all_proxy",
                     "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            env.pop(name, None)
        return env

    def to_server(self, text):
        return text.replace(PAGE_ADDRESS, f"127.0.0.1:{self.port}")

    def from_server(self, text):
        return text.replace(f"127.0.0.1:{self.port}", PAGE_ADDRESS)

    def run(self, argv, home, stdin=""):
        try:
            p = subprocess.run(argv, cwd=home, env=self.env(home), input=stdin.encode(), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=LIMIT)
            return self.from_server(p.stdout.decode("utf-8", "replace")), p.returncode
        except subprocess.TimeoutExpired as e:
            return self.from_server((e.stdout or b"").decode("utf-8", "replace")) + "\n(stopped: no end)", -1

    def script(self, block, home):
        text = self.to_server(block.text)
        if not text.startswith("Kel ["):
            text = "Kel []\n" + text
        path = os.path.join(home, ".example.kel")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text + "\n")
        return path

    def console(self, block, home):
        typed, want = [], []
        for line in block.text.split("\n"):
            if line.startswith(">> ") or line == ">>":
                typed.append(line[3:])
            elif CUE.match(line):
                typed.append(line[5:])
            else:
                want.append(line)
        got, _ = self.run([self.kel], home, self.to_server("\n".join(typed) + "\n"))
        # A transcript starts at its first prompt, after the banner.
        return BANNER_LINES.sub("", got), "\n".join(want)

    def shell(self, block, home):
        commands, want = [], []
        for line in block.text.split("\n"):
            if line.startswith("$ "):
                commands.append(line[2:])
            else:
                want.append(line)
        got, _ = self.run(["bash", "-c", self.to_server("\n".join(commands))], home)
        return got, "\n".join(want)

    def pane_command(self, script, home):
        """The command of a pane: kel on a 256-colour terminal, held by this
        runner in its pane mode."""
        return " ".join(["env", "-u", "COLORTERM", "TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + shlex.quote(home),
                         shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__)), "--pane",
                         shlex.quote(self.kel)] + ([shlex.quote(script)] if script else []))

    def screens(self, program, shown, home):
        """Runs the program in a tmux pane and waits for each screen in turn;
        answers the first mismatch as (block, got) or None."""
        columns, rows = (shown[0].attrs.get("size") or "60x12").split("x")
        # A server of its own for each program: a name is not used again,
        # since a server that was just killed may still hold its socket.
        server = f"kel-guide-{os.getpid()}-{next(PANES)}"
        tmux = ["tmux", "-u", "-L", server, "-f", "/dev/null"]
        script = self.script(program, home) if program else None
        env = self.env(home)
        command = self.pane_command(script, home)
        if shutil.which("tmux") is None:
            return shown[0], "(tmux is not installed: make deps installs it)"
        started = subprocess.run(tmux + ["new-session", "-d", "-s", "pane", "-x", columns, "-y", rows, "-c", home, command],
                                 env=env, stderr=subprocess.PIPE)
        try:
            if started.returncode != 0:
                return shown[0], "(tmux could not start: " + started.stderr.decode().strip() + ")"
            if "keys" in shown[0].attrs:
                return shown[0], "(keys before the program's first screen: nothing may read them yet)"
            for block in shown:
                for key in shlex.split(block.attrs.get("keys", ""), posix=False):
                    if key.startswith('"'):
                        subprocess.run(tmux + ["send-keys", "-t", "pane:", "-l", key[1:-1]], env=env)
                    else:
                        subprocess.run(tmux + ["send-keys", "-t", "pane:", key], env=env)
                want, got = block.text.rstrip("\n"), ""
                end = time.monotonic() + LIMIT
                while time.monotonic() < end:
                    capture = subprocess.run(tmux + ["capture-pane", "-p", "-t", "pane:"], env=env,
                                             stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
                    got = "\n".join(r.rstrip(" ") for r in capture.split("\n")).rstrip("\n")
                    if same(want, got):
                        break
                    time.sleep(0.02)
                if not same(want, got):
                    return block, got
            return None
        finally:
            subprocess.run(tmux + ["kill-server"], env=env, stderr=subprocess.DEVNULL)

    def page(self, path):
        """Checks one page in a scratch home with its own server; answers
        (examples checked, failure reports)."""
        home = tempfile.mkdtemp(prefix="kel-guide-")
        site = os.path.join(home, "site")
        os.makedirs(site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                 functools.partial(Site, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            return Runner(self.kel, server.server_address[1], home).check(path)
        finally:
            server.shutdown()
            server.server_close()
            shutil.rmtree(home, ignore_errors=True)

    def check(self, path):
        """Checks one page in the runner's home."""
        blocks = blocks_of(path)
        home = self.home
        checked, failures = 0, []
        name = os.path.relpath(path)

        def fail(block, want, got, note=""):
            diff = difflib.unified_diff(want.split("\n"), got.split("\n"), "page", "kel", lineterm="", n=2)
            failures.append(f"{name}:{block.line}: the example's output differs{note}\n" + "\n".join(diff))

        i = 0
        while i < len(blocks):
            b = blocks[i]
            following = blocks[i + 1] if i + 1 < len(blocks) else None
            i += 1
            if b.kind == "kel" and "file" in b.attrs:
                target = os.path.join(home, b.attrs["file"])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                mode = "a" if int(b.attrs.get("part", 1)) > 1 else "w"
                with open(target, mode, encoding="utf-8") as f:
                    f.write(self.to_server(b.text) + "\n")
                continue
            checked += 1
            if b.kind == "screen" and b.attrs.get("run") == "console":
                shown = [b]
                while i < len(blocks) and blocks[i].kind == "screen" and "run" not in blocks[i].attrs:
                    shown.append(blocks[i])
                    i += 1
                wrong = self.screens(None, shown, home)
                if wrong:
                    fail(wrong[0], wrong[0].text.rstrip("\n"), wrong[1], " (screen)")
            elif b.kind == "kel" and following is not None and following.kind == "screen":
                shown = []
                while i < len(blocks) and blocks[i].kind == "screen":
                    shown.append(blocks[i])
                    i += 1
                wrong = self.screens(b, shown, home)
                if wrong:
                    fail(wrong[0], wrong[0].text.rstrip("\n"), wrong[1], " (screen)")
            elif b.kind == "kel":
                want, status = "", 0
                if following is not None and following.kind == "output":
                    want, status = following.text, int(following.attrs.get("status", 0))
                    i += 1
                got, rc = self.run([self.kel, self.script(b, home)], home)
                if not same(want, got) or rc != status:
                    fail(b, want.rstrip("\n"), got.rstrip("\n"), f" or its status ({rc}, not {status})")
            elif b.kind == "console":
                got, want = self.console(b, home)
                if not same(want, got):
                    fail(b, want.rstrip("\n"), got.rstrip("\n"))
            elif b.kind == "shell":
                got, want = self.shell(b, home)
                if not same(want, got):
                    fail(b, want.rstrip("\n"), got.rstrip("\n"))
            else:
                failures.append(f"{name}:{b.line}: a block of kind '{b.kind}' that no example owns")
        return checked, failures


def hold_pane(argv):
    """Runs a program in a pane and keeps the pane open after it ends, so
    that its last screen can be read. The runner ignores Ctrl-C (the
    program does not: it gets the default action back), so the key ends the
    program and not the pane. When the program ends, the pane shows
    "[status N]", its exit status as a shell gives it."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    status = subprocess.run(argv, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL)).returncode
    print(f"[status {128 - status if status < 0 else status}]", flush=True)
    while True:
        time.sleep(3600)


def main():
    if sys.argv[1:2] == ["--pane"]:
        hold_pane(sys.argv[2:])
    if len(sys.argv) < 2:
        raise SystemExit("usage: check-guide.py KEL [PAGE.md ...]")
    guide = os.path.join(os.path.dirname(__file__), "../docs/guide")
    pages = sys.argv[2:] or sorted(glob.glob(os.path.join(guide, "*.md")) + glob.glob(os.path.join(guide, "reference/*.md")))
    runner = Runner(sys.argv[1], None, None)
    checked, failures = 0, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for n, f in pool.map(runner.page, pages):
            checked += n
            failures += f
    for f in failures:
        print(f + "\n")
    print(f"guide: {checked} examples in {len(pages)} pages, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
