# Standard input read a line at a time (the program of input.kel): the
# runner pipes $EVERYDAY_DATA/stdin.txt in. Prints the lines and characters
# read, then "time input SECONDS".
import sys
import time

start = time.perf_counter()
n = 0
chars = 0
for line in sys.stdin:
    n += 1
    chars += len(line) - 1
took = time.perf_counter() - start
print("lines", n, "characters", chars)
print("time input", round(took, 4))
