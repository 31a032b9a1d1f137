# A 107 MB string split on spaces (the program of split.kel). The text is
# $EVERYDAY_DATA/text.txt (default /tmp/kel-everyday), written by
# make-text.py. Prints the results, then "time PHASE SECONDS".
import os
import time

data = os.environ.get("EVERYDAY_DATA", "/tmp/kel-everyday")
with open(data + "/text.txt") as f:
    text = f.read()
start = time.perf_counter()
pieces = text.split(" ")
took = time.perf_counter() - start
print("pieces", len(pieces), "first", pieces[0], "last", pieces[-1])
print("time split", round(took, 4))
