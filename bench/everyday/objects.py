# One million objects made from a class of three fields, then every
# object's fields read and one field of each written (the program of
# objects.kel). Prints the results, then "time PHASE SECONDS" for each
# phase it times. $EVERYDAY_SCALE divides the count (default 1).
import os
import time

n = 1000000 // int(os.environ.get("EVERYDAY_SCALE", "1"))


class Proto:
    def __init__(self, x, y, name):
        self.x = x
        self.y = y
        self.name = name


objs = []
start = time.perf_counter()
for i in range(1, n + 1):
    objs.append(Proto(i, i * 2, "p"))
took_create = time.perf_counter() - start
start = time.perf_counter()
seen = 0
for o in objs:
    if o.y > o.x:
        seen += 1
took_read = time.perf_counter() - start
start = time.perf_counter()
for o in objs:
    o.x = o.x + 1
took_write = time.perf_counter() - start
check = 0
for o in objs:
    if o.y + 2 == o.x * 2:
        check += 1
print("objects", len(objs), "read", seen, "after write", check, "last", objs[-1].x, objs[-1].name)
print("time create", round(took_create, 4))
print("time read", round(took_read, 4))
print("time write", round(took_write, 4))
