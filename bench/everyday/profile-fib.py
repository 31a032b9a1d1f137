# cProfile over recursive fib 20 (the program of profile-fib.kel): enabled
# around the call, without the printed report. Prints the result and fib's
# count, then "time PHASE SECONDS".
import cProfile
import pstats
import time


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


start = time.perf_counter()
profiler = cProfile.Profile()
profiler.enable()
result = fib(20)
profiler.disable()
took = time.perf_counter() - start
calls = [s[1] for k, s in pstats.Stats(profiler).stats.items() if k[2] == "fib"][0]
print("fib", result, "calls", calls)
print("time profile", round(took, 4))
