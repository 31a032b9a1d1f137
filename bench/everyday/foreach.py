# A list of ten million integers made by append, then summed by a for loop
# (the program of foreach.kel). Prints the results, then "time PHASE
# SECONDS" for each phase it times. $EVERYDAY_SCALE divides the count.
import os
import time

n = 10000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))
b = []
start = time.perf_counter()
for i in range(1, n + 1):
    b.append(i % 100)
took_make = time.perf_counter() - start
start = time.perf_counter()
total = 0
for x in b:
    total += x
took_foreach = time.perf_counter() - start
print("integers", len(b), "sum", total)
print("time make", round(took_make, 4))
print("time foreach", round(took_foreach, 4))
