# The bytes a value holds, for one million values of each kind (the
# program of memory.kel): an object of three fields (a class instance), a
# dict entry, a string of 10 characters and a decoded JSON object. The
# values go into a list made beforehand, whose slots are not counted. Each
# kind is measured twice: by the process's resident size, every kind kept
# live, before tracemalloc starts (its own records would swell the resident
# size); then, everything dropped, by tracemalloc, each kind built again
# alone. Prints the results, then "bytes KIND-rss N" and "bytes KIND N" for
# each kind.
import gc
import json
import os
import tracemalloc

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", 1))
kinds = ["object", "map-entry", "string", "json-object"]


class Proto:
    def __init__(self, x, y, name):
        self.x = x
        self.y = y
        self.name = name


# The map's keys are spaced by 10 so that Lua keeps them in its hash part.
def build(kind, values):
    if kind == "object":
        for i in range(1, n + 1):
            values[i - 1] = Proto(i, i * 2, "p")
    elif kind == "map-entry":
        m = {}
        for i in range(1, n + 1):
            m[i * 10] = i
        values[0] = m
    elif kind == "string":
        for i in range(1, n + 1):
            values[i - 1] = str(1000000000 + i)
    else:
        for i in range(1, n + 1):
            values[i - 1] = json.loads('{"a": 1, "b": "x"}')
    return values


def show(kind, values):
    if kind == "object":
        m = values[-1]
        print(kind, n, "last", m.x, m.y, m.name)
    elif kind == "map-entry":
        print(kind, len(values[0]), "last", values[0][n * 10])
    elif kind == "string":
        print(kind, n, "last", values[-1])
    else:
        print(kind, n, "last", values[-1]["a"], values[-1]["b"])


def rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])


sizes = []
kept = []
for kind in kinds:
    values = [None] * n
    gc.collect()
    before = rss_kb()
    kept.append(build(kind, values))
    gc.collect()
    sizes.append((kind + "-rss", (rss_kb() - before) * 1024 // n))
    show(kind, values)
kept = values = None
tracemalloc.start()
for kind in kinds:
    values = [None] * n
    gc.collect()
    before = tracemalloc.get_traced_memory()[0]
    build(kind, values)
    gc.collect()
    sizes.append((kind, (tracemalloc.get_traced_memory()[0] - before) // n))
    show(kind, values)
    values = None
for kind, size in sizes:
    print("bytes", kind, size)
