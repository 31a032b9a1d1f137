# One million each of: an exception raised and caught, a value thrown (an
# exception carrying it) and caught, and the same thrown from inside a
# called function (the program of errors.kel). Prints the results, then
# "time PHASE SECONDS" for each phase it times. $EVERYDAY_SCALE divides the
# count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))


class Throw(Exception):
    pass


def thrower(x):
    raise Throw(x)


start = time.perf_counter()
failed = 0
for _ in range(n):
    try:
        raise ValueError("boom")
    except ValueError:
        failed += 1
took_try = time.perf_counter() - start
start = time.perf_counter()
caught = 0
for _ in range(n):
    try:
        raise Throw(1)
    except Throw as t:
        caught += t.args[0]
took_catch = time.perf_counter() - start
start = time.perf_counter()
from_call = 0
for _ in range(n):
    try:
        thrower(1)
    except Throw as t:
        from_call += t.args[0]
took_call = time.perf_counter() - start
print("try", failed, "catch", caught, "throw from a call", from_call)
print("time try-error", round(took_try, 4))
print("time catch-throw", round(took_catch, 4))
print("time throw-call", round(took_call, 4))
