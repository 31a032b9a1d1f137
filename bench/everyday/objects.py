# One million objects of three fields (plain class instances), then every
# object's fields read and written. Prints the results and the bytes an
# object holds (sys.getsizeof of the instance and its attribute dict), then
# "time PHASE SECONDS" for each phase it times.
import os
import sys
import time


class Proto:
    def __init__(self, x, y, name):
        self.x = x
        self.y = y
        self.name = name


n = int(os.environ.get("OBJECTS", 1000000))
objects = []
start = time.perf_counter()
for i in range(1, n + 1):
    objects.append(Proto(i, i * 2, "p"))
took_create = time.perf_counter() - start
o = objects[0]
size = sys.getsizeof(o) + sys.getsizeof(o.__dict__)
start = time.perf_counter()
fewer = 0
for o in objects:
    if o.x < o.y:
        fewer = fewer + 1
took_read = time.perf_counter() - start
start = time.perf_counter()
for o in objects:
    o.x = o.x + 1
took_write = time.perf_counter() - start
last = objects[-1]
print("objects", len(objects), "fewer", fewer, "last", last.x, last.y, last.name)
print("bytes object", size)
print("time create", round(took_create, 4))
print("time read", round(took_read, 4))
print("time write", round(took_write, 4))
