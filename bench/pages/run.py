#!/usr/bin/python3
# Big series and huge pages, Kel against CPython (Debian's /usr/bin/python3),
# the runs interleaved (the order turns each round) and the median of each
# phase printed with its ratios:
#
#   head    the first insert at the head of a full block of 1k..4M integers
#           (head-insert.kel / .py): kel and python3
#   codecs  load-json/to-json and load-csv/to-csv of 100 MB (codecs.kel /
#           .py, inputs by make-data.py): kel, kel with transparent huge
#           pages turned off for its process (no-huge-pages.py), python3
#
#     bench/pages/run.py [path/to/kel] [head] [codecs]
#
# PAGES_ROUNDS sets the rounds (default 3), PAGES_DATA the inputs' folder
# (default /tmp/kel-pages, made when missing), PAGES_MB their size (default
# 100). The codec runs hold 1-1.5 GB each and run one at a time. Run by hand,
# never by a test.
import os
import resource
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
args = sys.argv[1:]
kel = args.pop(0) if args and os.path.sep in args[0] else os.path.join(root, "build", "Release", "kel")
parts = args or ["head", "codecs"]
rounds = int(os.environ.get("PAGES_ROUNDS", "3"))
data = os.environ.get("PAGES_DATA", "/tmp/kel-pages")
python = "/usr/bin/python3"
no_huge = [python, os.path.join(here, "no-huge-pages.py")]


def run(command, env):
    """{phase: seconds} of one run, its CPU time (user, system) added."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("%s: status %d\n%s" % (" ".join(command), done.returncode, done.stderr[-500:]))
    times = {}
    for line in done.stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "time":
            times[words[1]] = float(words[2])
    times["user-cpu"] = after.ru_utime - before.ru_utime
    times["system-cpu"] = after.ru_stime - before.ru_stime
    return times


def table(title, runners, env):
    """Runs every runner `rounds` times interleaved; prints the medians."""
    results = {name: [] for name, _ in runners}
    for r in range(rounds):
        order = runners[r % len(runners):] + runners[:r % len(runners)]
        for name, command in order:
            results[name].append(run(command, env))
    names = [name for name, _ in runners]
    phases = list(results[names[0]][0])
    print("\n%s (median of %d rounds, seconds)" % (title, rounds))
    print("%-16s" % "phase" + "".join("%14s" % n for n in names) +
          "".join("%14s" % ("kel/" + n) for n in names[1:]))
    for phase in phases:
        medians = [statistics.median(t[phase] for t in results[n]) for n in names]
        ratios = ["%14.2f" % (medians[0] / m) if m > 0 else "%14s" % "-" for m in medians[1:]]
        print("%-16s" % phase + "".join("%14.6f" % m for m in medians) + "".join(ratios))


env = dict(os.environ, PAGES_DATA=data)
if "head" in parts:
    table("head insert", [("kel", [kel, os.path.join(here, "head-insert.kel")]),
                          ("python3", [python, os.path.join(here, "head-insert.py")])], env)
if "codecs" in parts:
    if not all(os.path.exists(os.path.join(data, "data." + c)) for c in ("json", "csv")):
        os.makedirs(data, exist_ok=True)
        subprocess.run([python, os.path.join(here, "make-data.py"), data, os.environ.get("PAGES_MB", "100")], check=True)
    for codec in ("json", "csv"):
        table(codec + " of %s MB" % os.environ.get("PAGES_MB", "100"),
              [("kel", [kel, os.path.join(here, "codecs.kel")]),
               ("kel-no-huge", no_huge + [kel, os.path.join(here, "codecs.kel")]),
               ("python3", [python, os.path.join(here, "codecs.py")])], dict(env, CODEC=codec))
