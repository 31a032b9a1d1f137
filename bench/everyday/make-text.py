# Writes the text the split programs read: lower-case words of 3 to 18
# letters drawn from a vocabulary of 5,000, separated by single spaces, no
# space at either end, no line break; about 107 MB (9 million words) by
# default, the same bytes on every run. Usage: make-text.py PATH [MB]
import random
import sys

path = sys.argv[1]
size = int(float(sys.argv[2]) * 1000000) if len(sys.argv) > 2 else 107000000
rng = random.Random(20260107)
vocabulary = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 18))) for _ in range(5000)]
mean = sum(len(w) + 1 for w in vocabulary) / len(vocabulary)
words = rng.choices(vocabulary, k=max(1, int(size / mean)))
with open(path, "w") as f:
    f.write(" ".join(words))
