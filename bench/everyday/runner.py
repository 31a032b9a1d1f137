# The runner of bench/everyday (started by run.sh, which installs what is
# missing): makes the inputs, runs every program in Kel, CPython and Lua
# interleaved, checks their outputs equal, and prints each phase's median
# with the ratios. See README.md for the protocol.
#
#     runner.py KEL [program ...]
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
kel = sys.argv[1]
chosen = sys.argv[2:]
rounds = int(os.environ.get("EVERYDAY_ROUNDS", "3"))
scale = int(os.environ.get("EVERYDAY_SCALE", "1"))

# The programs in the order of their rows; any other program found here
# (NAME.kel beside NAME.py) runs after them.
ORDER = ["objects", "memory", "map-keys", "map-scaling", "split", "parse-log", "parse-fields", "parse-counts", "foreach", "sort-words",
         "map-filter", "errors", "native-errors", "input", "call", "profile-fib", "collector-pauses"]
# The languages: the interpreter and the extension of its program. A
# program without its file in a language leaves that column empty.
LANGUAGES = [("kel", [kel], ".kel"), ("python3", ["/usr/bin/python3"], ".py"), ("lua5.4", ["/usr/bin/lua5.4"], ".lua")]
# The inputs a program may read from $EVERYDAY_DATA: the file, its
# generator here and the generator's arguments after the path (the sizes
# divided by EVERYDAY_SCALE). An input is made when a program's Kel source
# names it and its generator is present.
INPUTS = [
    ("text.txt", "make-text.py", [str(107 / scale)]),
    ("log.txt", "make-log.py", [str(max(1, 100 // scale))]),
    ("events.txt", "make-log.py", [str(max(1, 100 // scale)), "events"]),
    ("words.txt", "make-words.py", [str(1000000 // scale)]),
    ("stdin.txt", "make-lines.py", [str(200000 // scale)]),
]
# The programs that read standard input, each with the input the runner
# feeds it through a pipe (a file of $EVERYDAY_DATA).
STDIN = {"input": "stdin.txt"}
# The measurement lines a program prints, "KIND PHASE VALUE", with the unit
# of each kind; every other line is output that must be the same in every
# language.
MEASURES = {"time": "s", "bytes": "B", "rss": "MB", "ratio": "x"}
# The runner's own measure of each run: the process's CPU time (user and
# system, start-up and input reading included), which other load on the
# machine disturbs less than the wall time the programs measure (Lua's
# os.clock is CPU time too).
PROCESS = ("cpu", "process")
UNITS = dict(MEASURES, cpu="s")
TIMEOUT = 3600


def programs():
    found = sorted(f[:-4] for f in os.listdir(here) if f.endswith(".kel") and os.path.exists(os.path.join(here, f[:-4] + ".py")))
    names = [p for p in ORDER if p in found] + [p for p in found if p not in ORDER]
    unknown = [p for p in chosen if p not in names]
    if unknown:
        sys.exit("no program %s here (the programs: %s)" % (", ".join(unknown), ", ".join(names)))
    return [p for p in names if not chosen or p in chosen]


def make_inputs(data, names):
    sources = "".join(open(os.path.join(here, p + ".kel")).read() for p in names)
    for file, generator, args in INPUTS:
        if "/" + file not in sources:
            continue
        if not os.path.exists(os.path.join(here, generator)):
            print("no %s here: the programs reading %s fail" % (generator, file))
            continue
        start = time.perf_counter()
        subprocess.run(["/usr/bin/python3", os.path.join(here, generator), os.path.join(data, file)] + args, check=True)
        print("made %s (%.0f MB) in %.1f s" % (file, os.path.getsize(os.path.join(data, file)) / 1e6, time.perf_counter() - start))


def run_once(command, env, stdin=None):
    """(output lines, {(kind, phase): value}) or (None, error text). stdin,
    a path or None, is fed to the program through a pipe by `cat`, which
    keeps the pipe full (a writer of small pieces would pace the reader)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    feeder = subprocess.Popen(["cat", stdin], stdout=subprocess.PIPE) if stdin else None
    try:
        done = subprocess.run(command, env=env, capture_output=True, timeout=TIMEOUT,
                              stdin=feeder.stdout if feeder else subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    finally:
        if feeder:
            feeder.stdout.close()
            feeder.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    # (The feeder's time is counted too: the same for every language.)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    if done.returncode != 0:
        return None, "status %d: %s" % (done.returncode, done.stderr.decode(errors="replace").strip()[-300:])
    lines, measures = [], {}
    measures[PROCESS] = cpu
    for line in done.stdout.decode(errors="replace").splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] in MEASURES:
            try:
                measures[(parts[0], parts[1])] = float(parts[2])
                continue
            except ValueError:
                pass
        lines.append(line.rstrip())
    return lines, measures


def main():
    names = programs()
    data = tempfile.mkdtemp(prefix="kel-everyday-")
    env = dict(os.environ, EVERYDAY_DATA=data, EVERYDAY_SCALE=str(scale))
    try:
        make_inputs(data, names)
        load = os.getloadavg()
        print("kel %s, %d rounds, scale 1/%d, load %.1f %.1f %.1f on %d cores"
              % (kel, rounds, scale, load[0], load[1], load[2], os.cpu_count()))
        print()
        print("%-34s %11s %11s %11s %8s %8s" % ("program/phase", "kel", "python3", "lua5.4", "kel/py", "kel/lua"))
        ratios = {"python3": [], "lua5.4": []}
        for name in names:
            report(name, env, ratios)
        geo = lambda xs: math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")
        if ratios["python3"] or ratios["lua5.4"]:
            print()
            print("%-34s %11s %11s %11s %7.2fx %7.2fx" % ("geometric mean of the time rows", "", "", "",
                                                          geo(ratios["python3"]), geo(ratios["lua5.4"])))
    finally:
        for f in os.listdir(data):
            os.remove(os.path.join(data, f))
        os.rmdir(data)


def report(name, env, ratios):
    present = [(lang, cmd + [os.path.join(here, name + ext)]) for lang, cmd, ext in LANGUAGES
               if os.path.exists(os.path.join(here, name + ext))]
    results = {lang: [] for lang, _ in present}
    problems = []
    for r in range(rounds):
        turn = present[r % len(present):] + present[:r % len(present)]
        for lang, command in turn:
            stdin = os.path.join(env["EVERYDAY_DATA"], STDIN[name]) if name in STDIN else None
            lines, measures = run_once(command, env, stdin)
            if lines is None:
                problems.append("%s: %s" % (lang, measures))
                continue
            results[lang].append((lines, measures))
        # A program that times nothing of its own prints sizes, which do
        # not change from round to round: one round is enough.
        if not any(kind == "time" for runs in results.values() for _, m in runs for kind, _ in m):
            break
    # Every output against kel's first.
    reference = results.get("kel", [None])[0] if results.get("kel") else None
    for lang, runs in results.items():
        for lines, _ in runs:
            if reference is not None and lines != reference[0]:
                problems.append("%s output differs: %s against kel's %s" % (lang, lines, reference[0]))
                break
    phases = []
    for lang, _ in present:
        for _, measures in results[lang]:
            phases += [k for k in measures if k not in phases and k != PROCESS]
    if phases:
        phases.append(PROCESS)
    for kind, phase in phases:
        medians = {}
        for lang, _ in present:
            values = [m[(kind, phase)] for _, m in results[lang] if (kind, phase) in m]
            if values:
                medians[lang] = statistics.median(values)
        unit = UNITS[kind]
        label = "%s/%s" % (name, phase) + ("" if kind == "time" else " (%s)" % kind)
        if (kind, phase) == PROCESS:
            label = "%s: whole process (cpu)" % name
        cells = ["%9.4g %s" % (medians[lang], unit) if lang in medians else "-" for lang in ("kel", "python3", "lua5.4")]
        shown = []
        for lang in ("python3", "lua5.4"):
            if "kel" in medians and lang in medians and medians[lang] > 0:
                ratio = medians["kel"] / medians[lang]
                shown.append("%7.2fx" % ratio)
                if kind == "time" and medians["kel"] > 0:
                    ratios[lang].append(ratio)
            else:
                shown.append("%8s" % "-")
        print("%-34s %11s %11s %11s %s %s" % (label, cells[0], cells[1], cells[2], shown[0], shown[1]))
    if not phases:
        print("%-34s %11s" % (name, "failed"))
    for p in problems:
        print("    %s: %s" % (name, p))
    sys.stdout.flush()


main()
