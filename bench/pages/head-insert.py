# The same as head-insert.kel in CPython: list.insert(0, x) on a full list
# (list(range(N)) allocates exactly N slots), one fresh list per size.
#
# A list of 128 KB or more sits in a mapping of its own, which realloc grows
# with mremap: in place when the address space after it is free, else moved
# elsewhere, and a move to another offset within a huge page makes the
# kernel fault every page in again at the next touch (100-300 ms at 4M
# where the in-place growth takes 2 ms). Each list is made just below a
# larger spare one that is then freed, so that its growth is in place: the
# figure is CPython's best case, the one Kel is held to.
import os
import time

largest = int(os.environ.get("PAGES_LARGEST", "4194304"))
n = 1024
while n <= largest:
    spare = [None] * (n + n // 4)
    b = list(range(1, n + 1))
    del spare
    start = time.perf_counter()
    b.insert(0, 0)
    took = time.perf_counter() - start
    if b[1] != 1:
        print("wrong content")
    print("time insert-%d %.6f" % (n, took))
    n *= 4
