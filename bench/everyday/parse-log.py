# The log search of parse-log.kel: the ms= value of every ERROR line, by
# re.finditer. The data directory is $EVERYDAY_DATA (default
# /tmp/kel-everyday), written by make-log.py. Prints the results, then
# "time PHASE SECONDS" for the phase it times.
import os
import re
import time

data = os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday")
with open(data + "/log.txt") as f:
    log = f.read()
start = time.perf_counter()
count = total = 0
for m in re.finditer(r" ERROR user=.*?ms=(\d+)", log, re.S):
    count += 1
    total += int(m.group(1))
took = time.perf_counter() - start
print("errors", count, "ms", total)
print("time parse", round(took, 4))
