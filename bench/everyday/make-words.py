# Writes the words the sort-words programs read: one million lower-case
# words of 5 to 20 letters, one a line, the same bytes on every run.
# Usage: make-words.py PATH [COUNT]
import sys

path = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
x = 987654321  # a linear congruential generator
words = []
for _ in range(count):
    x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    n = 5 + (x >> 60) % 16
    w = []
    for _ in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        w.append(chr(97 + (x >> 33) % 26))
    words.append("".join(w))
with open(path, "w") as f:
    f.write("\n".join(words) + "\n")
