# A heap of small records kept live (as many as Kel's 256 MB; PAUSES_LIVE_MB
# sets another size), then a loop that makes about 1 KB of garbage a turn,
# timing every turn. Prints the counts, then the worst gap between two
# turns, the resident size after the build (a full collection first) and
# the peak resident size of the process.
import gc
import os
import time

scale = int(os.environ.get("EVERYDAY_SCALE", 1))
live_mb = int(os.environ.get("PAUSES_LIVE_MB", 256))
n = live_mb * 1048576 // 200 // scale
turns = live_mb * 3072 // scale


def status_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])


records = []
start = time.perf_counter()
for i in range(1, n + 1):
    records.append([i, i * 2, "record " + str(i)])
took_build = time.perf_counter() - start
gc.collect()
live_kb = status_kb("VmRSS:")
worst = 0.0
start = time.perf_counter()
last_turn = time.perf_counter()
for i in range(turns):
    garbage = bytearray(1000)
    this_turn = time.perf_counter()
    gap = this_turn - last_turn
    if gap > worst:
        worst = gap
    last_turn = this_turn
took_loop = time.perf_counter() - start
peak_kb = status_kb("VmHWM:")
print("records", len(records), "last", records[-1][2], "turns", turns)
print("time build", round(took_build, 4))
print("time loop", round(took_loop, 4))
print("time worst-pause", round(worst, 4))
print("rss live", live_kb // 1024)
print("rss peak", peak_kb // 1024)
print("ratio peak/live", round(peak_kb / live_kb, 2))
