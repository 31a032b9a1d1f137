# All six fields of every line of the log, by re.finditer with a count of
# the lines of each level in a dict (phase "parse") and by str.split (phase "parse-split"). The data directory is
# $EVERYDAY_DATA (default /tmp/kel-everyday), written by make-log.py.
# Prints the results, then "time PHASE SECONDS" for each phase it times.
import os
import re
import time

data = os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday")
with open(data + "/log.txt") as f:
    log = f.read()


def report(lines, errors, total, status, fields, counts):
    print("lines", lines, "errors", errors, "ms", total, "status", status)
    print("last", *fields)
    print("levels", *(counts[k] for k in ("DEBUG", "ERROR", "INFO", "WARN")))


start = time.perf_counter()
counts = {}
lines = errors = total = status = 0
for m in re.finditer(r"(\S+) (\S+) user=(\S+) path=(\S+) status=(\d+) ms=(\d+)\n", log):
    t, lv, u, p, st, ms = m.groups()
    lines += 1
    counts[lv] = counts.get(lv, 0) + 1
    if lv == "ERROR":
        errors += 1
    total += int(ms)
    status += int(st)
took = time.perf_counter() - start
report(lines, errors, total, status, (t, lv, u, p, st, ms), counts)
start = time.perf_counter()
split = [0, 0, 0, 0]
for line in log.split("\n"):
    if line:
        t, lv, u, p, st, ms = line.split(" ")
        u, p, st, ms = u[5:], p[5:], st[7:], ms[3:]
        split[0] += 1
        if lv == "ERROR":
            split[1] += 1
        split[2] += int(ms)
        split[3] += int(st)
took_split = time.perf_counter() - start
assert split == [lines, errors, total, status]
print("time parse", round(took, 4))
print("time parse-split", round(took_split, 4))
