# Two builds of kel compared in interleaved rounds: each round runs every
# program once with the old build, once with the new one and once more with
# the new one as a control (an A/A pair that shows how far two runs of the
# same build differ), the order turning each round so that a change in the
# machine's load falls on all three. Each program times its own phases with
# `dt` ("time PHASE SECONDS" lines); every other line it prints must be the
# same in every run. Prints each phase's median time for each build, then
# the median and range of the per-round ratios new/old and the control's
# new/new.
#
#     python3 bench/builds/rounds.py OLD-KEL NEW-KEL [ROUNDS [program ...]]
#
# ROUNDS defaults to 9; the programs are this folder's .kel files (default
# all). The words read-lines.kel reads are made in a temporary directory
# (bench/everyday/make-words.py, 100,000 words) and deleted at the end. Run
# by hand, never by `make test`.
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
if len(sys.argv) < 3:
    sys.exit("usage: rounds.py OLD-KEL NEW-KEL [ROUNDS [program ...]]")
builds = {"old": os.path.abspath(sys.argv[1]), "new": os.path.abspath(sys.argv[2])}
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
chosen = sys.argv[4:] or sorted(f[:-4] for f in os.listdir(here) if f.endswith(".kel"))
# The runs of a round: the control runs the new build again.
RUNS = [("old", "old"), ("new", "new"), ("control", "new")]


def run(kel, program, env):
    out = subprocess.run([kel, os.path.join(here, program + ".kel")], env=env, check=True, capture_output=True,
                         text=True).stdout
    times, rest = {}, []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "time":
            times[parts[1]] = float(parts[2])
        else:
            rest.append(line)
    return times, "\n".join(rest)


with tempfile.TemporaryDirectory() as work:
    words = os.path.join(work, "words.txt")
    subprocess.run([sys.executable, os.path.join(root, "bench", "everyday", "make-words.py"), words, "100000"],
                   check=True)
    env = dict(os.environ, WORDS=words)
    for program in chosen:
        times = {name: [] for name, _ in RUNS}
        printed = set()
        for r in range(rounds):
            order = RUNS[r % 3:] + RUNS[:r % 3]
            for name, build in order:
                t, rest = run(builds[build], program, env)
                times[name].append(t)
                printed.add(rest)
        if len(printed) != 1:
            sys.exit(program + ": the runs disagree:\n" + "\n--\n".join(sorted(printed)))
        for phase in times["old"][0]:
            med = {name: statistics.median(t[phase] for t in times[name]) for name, _ in RUNS}
            ratio = [n[phase] / o[phase] for n, o in zip(times["new"], times["old"])]
            control = [c[phase] / n[phase] for c, n in zip(times["control"], times["new"])]
            print("%-12s %-10s old %9.3f ms  new %9.3f ms  new/old %.3f (%.3f-%.3f)  control %.3f (%.3f-%.3f)" %
                  (program, phase, med["old"] * 1e3, med["new"] * 1e3, statistics.median(ratio), min(ratio),
                   max(ratio), statistics.median(control), min(control), max(control)))
