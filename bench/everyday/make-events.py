# Writes the event log the parse-counts program reads: deterministic lines
# of a fixed-width date and time and four more fields,
#     2024-05-02 01:01:07 INFO user=19772 action=edit ms=395
# about 100 MB (the size in MB is the second argument), one line in twenty
# an ERROR. Usage: make-events.py PATH [MB]
import sys

path = sys.argv[1]
size = int(sys.argv[2]) << 20 if len(sys.argv) > 2 else 100 << 20
levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "INFO", "INFO", "INFO", "DEBUG"]
actions = ["edit", "view", "view", "login", "logout", "search", "upload", "delete"]
x = 54321  # a linear congruential generator, so every run writes the same bytes
out = []
written = 0
n = 0
while written < size:
    x = (x * 1103515245 + 12345) % 2147483648
    r = x >> 8
    n += 1
    level = "ERROR" if n % 20 == 7 else levels[r % 10]
    s = n % 86400
    line = "2024-05-%02d %02d:%02d:%02d %s user=%d action=%s ms=%d\n" % (
        1 + n // 86400 % 28, s // 3600, s // 60 % 60, s % 60, level,
        1 + r // 10 % 99999, actions[r // 1000000 % 8], r // 100 % 2000)
    out.append(line)
    written += len(line)
with open(path, "w") as f:
    f.write("".join(out))
