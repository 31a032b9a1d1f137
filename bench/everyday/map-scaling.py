# Dict put and select of N integer keys, N from 1k by doubles up to
# $MAP_SCALING_MAX (default 4M; 16777216 for the whole table to 16M)
# divided by $EVERYDAY_SCALE (the program of map-scaling.kel). A dict smaller than 1M keys is made again as many times
# as it takes to reach 1M puts. Prints the results, then "time put-N
# SECONDS" and "time select-N SECONDS" for each size.
import os
import time

top = int(os.environ.get("MAP_SCALING_MAX", "4194304")) // int(os.environ.get("EVERYDAY_SCALE", "1"))
times = []
n = 1024
while n <= top:
    rounds = max(1, 1048576 // n)
    took_put = 0.0
    took_select = 0.0
    found = 0
    for r in range(rounds):
        m = {}
        start = time.perf_counter()
        for i in range(1, n + 1):
            m[i] = i
        took_put += time.perf_counter() - start
        start = time.perf_counter()
        for i in range(1, n + 1):
            if i == m.get(i):
                found += 1
        took_select += time.perf_counter() - start
    print("keys", n, "rounds", rounds, "length", len(m), "found", found)
    m = None
    label = "%dk" % (n // 1024) if n < 1048576 else "%dM" % (n // 1048576)
    times += [("put-" + label, took_put), ("select-" + label, took_select)]
    n *= 2
for phase, took in times:
    print("time", phase, round(took, 4))
