# Lines out and in (the program of lines.kel): one million short lines made,
# written a line at a time (`writelines`), the same text joined and written
# at once, then read back line by line. Prints the counts, then
# "time PHASE SECONDS" for each phase and the ratio of the two writes.
# $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))
path = os.path.join(os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday"), "lines-py.txt")
start = time.perf_counter()
lines = ["line " + str(i) + " some text here" for i in range(1, n + 1)]
took_build = time.perf_counter() - start
start = time.perf_counter()
with open(path, "w") as f:
    f.writelines(line + "\n" for line in lines)
took_lines = time.perf_counter() - start
text = "".join(line + "\n" for line in lines)
start = time.perf_counter()
with open(path, "w") as f:
    f.write(text)
took_joined = time.perf_counter() - start
start = time.perf_counter()
count = 0
chars = 0
with open(path) as f:
    for line in f:
        count += 1
        chars += len(line) - 1
took_read = time.perf_counter() - start
os.remove(path)
print("lines", count, "characters", chars)
print("time build", round(took_build, 4))
print("time write-lines", round(took_lines, 4))
print("time write-joined", round(took_joined, 4))
print("time read-lines", round(took_read, 4))
print("ratio lines-to-joined", round(took_lines / max(took_joined, 0.000001), 2))
