# A call of a one-expression function a million times from a loop (the
# program of call.kel). Prints the result, then "time PHASE SECONDS".
# $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))


def f(x):
    return x + 1


start = time.perf_counter()
s = 0
for _ in range(n):
    s = f(s)
took = time.perf_counter() - start
print("calls", s)
print("time call", round(took, 4))
