# read/lines of a 157 MB log against CPython reading the same file a line
# at a time, wall time in interleaved rounds: each round runs the two
# programs one after the other, the order turning each round, so that a
# change in the machine's load falls on both. Prints each round's times,
# then the medians. Both programs count the lines and their characters
# and print the same line, which is compared.
#
#     python3 bench/lines/read-rounds.py [KEL [ROUNDS [MB]]]
#
# KEL defaults to build/Release/kel, ROUNDS to 11, MB to 157 (2.32M lines
# of the log bench/everyday/make-log.py writes). The log is made in a
# temporary directory and deleted at the end. Run by hand, never by
# `make test`.
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.normpath(os.path.join(here, "..", ".."))
kel = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "Release", "kel"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
mb = sys.argv[3] if len(sys.argv) > 3 else "157"

KEL_PROGRAM = """Kel []
n: 0 c: 0
foreach line read/lines %log.txt [n: n + 1 c: c + length? line]
print [n c]
"""
PY_PROGRAM = """n = c = 0
for line in open("log.txt"):
    n += 1
    c += len(line) - 1
print(n, c)
"""

with tempfile.TemporaryDirectory() as work:
    subprocess.run(["/usr/bin/python3", os.path.join(root, "bench", "everyday", "make-log.py"),
                    os.path.join(work, "log.txt"), mb], check=True)
    with open(os.path.join(work, "lines.kel"), "w") as f:
        f.write(KEL_PROGRAM)
    with open(os.path.join(work, "lines.py"), "w") as f:
        f.write(PY_PROGRAM)
    runs = {"kel": [kel, "lines.kel"], "CPython": ["/usr/bin/python3", "lines.py"]}
    times = {name: [] for name in runs}
    for r in range(rounds):
        order = list(runs) if r % 2 == 0 else list(reversed(list(runs)))
        printed = set()
        for name in order:
            start = time.perf_counter()
            out = subprocess.run(runs[name], cwd=work, check=True, capture_output=True, text=True).stdout
            times[name].append(time.perf_counter() - start)
            printed.add(out.strip())
        if len(printed) != 1:
            sys.exit("the programs disagree: " + " / ".join(sorted(printed)))
        print("round", r + 1, " ".join("%s %.3f s" % (name, times[name][-1]) for name in runs))
    print("median", " ".join("%s %.3f s" % (name, statistics.median(times[name])) for name in runs))
