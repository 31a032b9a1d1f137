# Six fields of every line of the event log by re.finditer (the date and
# time as fixed-width groups), with a count of the lines of each level in a
# dict. The data directory is $EVERYDAY_DATA (default /tmp/kel-everyday),
# written by make-log.py. Prints the results, then "time PHASE SECONDS"
# for the phase it times.
import os
import re
import time

data = os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday")
with open(data + "/events.txt") as f:
    log = f.read()

start = time.perf_counter()
counts = {}
lines = total = 0
for m in re.finditer(r"(.{10}) (.{8}) ([A-Z]+) user=(\d+) action=(\S+) ms=(\d+)\n", log):
    date, clock, level, user, action, ms = m.groups()
    lines += 1
    counts[level] = counts.get(level, 0) + 1
    total += int(ms)
took = time.perf_counter() - start
print("lines", lines, "ms", total)
print("last", date, clock, level, user, action, ms)
print("levels", *(counts[k] for k in ("DEBUG", "ERROR", "INFO", "WARN")))
print("time parse", round(took, 4))
