# One million dict keys: put and select with string keys "k" + str(i), then
# with the integers themselves, then the same keys added to a set (the
# program of map-keys.kel). Prints the results, then "time PHASE SECONDS"
# for each phase it times.
# $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))
m = {}
start = time.perf_counter()
for i in range(1, n + 1):
    m["k" + str(i)] = i
took_put_string = time.perf_counter() - start
start = time.perf_counter()
found = 0
for i in range(1, n + 1):
    if i == m.get("k" + str(i)):
        found += 1
took_select_string = time.perf_counter() - start
print("string keys", len(m), "found", found)
m = {}
start = time.perf_counter()
for i in range(1, n + 1):
    m[i] = i
took_put_integer = time.perf_counter() - start
start = time.perf_counter()
found = 0
for i in range(1, n + 1):
    if i == m.get(i):
        found += 1
took_select_integer = time.perf_counter() - start
print("integer keys", len(m), "found", found)
m = None
h = set()
start = time.perf_counter()
for i in range(1, n + 1):
    h.add("k" + str(i))
took_hash_string = time.perf_counter() - start
print("hash string keys", len(h))
h = set()
start = time.perf_counter()
for i in range(1, n + 1):
    h.add(i)
took_hash_integer = time.perf_counter() - start
print("hash integer keys", len(h))
print("time put-string", round(took_put_string, 4))
print("time select-string", round(took_select_string, 4))
print("time put-integer", round(took_put_integer, 4))
print("time select-integer", round(took_select_integer, 4))
print("time hash-string", round(took_hash_string, 4))
print("time hash-integer", round(took_hash_integer, 4))
