# One million lower-case words sorted, by sorted() (the words are lower
# case, so the case-sensitive and case-insensitive orders agree; phases
# "sort" and "sort-case" time the same call, to pair with the two sorts of
# sort-words.kel). The data directory is $EVERYDAY_DATA (default
# /tmp/kel-everyday), written by make-words.py. Prints the results, then
# "time PHASE SECONDS" for each phase it times.
import os
import time

data = os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday")
with open(data + "/words.txt") as f:
    words = f.read().split("\n")[:-1]
start = time.perf_counter()
a = sorted(words)
took = time.perf_counter() - start
start = time.perf_counter()
b = sorted(words)
took_case = time.perf_counter() - start
print("words", len(a), "first", a[0], "middle", a[len(a) // 2], "last", a[-1], "same", str(a == b).lower())
print("time sort", round(took, 4))
print("time sort-case", round(took_case, 4))
