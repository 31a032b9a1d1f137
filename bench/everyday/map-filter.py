# One million items through higher-order functions: map and filter with a
# function argument, and a list built by a comprehension (the program of
# map-filter.kel). Prints the results, then "time PHASE SECONDS" for each
# phase it times. $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))
items = list(range(1, n + 1))
start = time.perf_counter()
doubled = list(map(lambda x: x * 2, items))
took_map = time.perf_counter() - start
start = time.perf_counter()
evens = list(filter(lambda x: x % 2 == 0, items))
took_filter = time.perf_counter() - start
start = time.perf_counter()
kept = [i % 7 for i in range(1, n + 1)]
took_collect = time.perf_counter() - start
print("map", len(doubled), doubled[-1], "filter", len(evens), evens[-1], "collect", len(kept), kept[-1])
print("time map", round(took_map, 4))
print("time filter", round(took_filter, 4))
print("time collect", round(took_collect, 4))
