# Writes the lines the input programs read from standard input: 200,000
# lines of 0 to 60 letters "x", the same bytes on every run.
# Usage: make-lines.py PATH [COUNT]
import sys

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
x = 123456789  # a linear congruential generator
lines = []
for _ in range(count):
    x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    lines.append("x" * ((x >> 33) % 61))
with open(path, "w") as f:
    f.write("\n".join(lines) + "\n")
