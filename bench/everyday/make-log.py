# Writes the logs the parse programs read, deterministic bytes on every run,
# about 100 MB (the size in MB is the second argument), one line in twenty
# an ERROR. The default lines, for parse-log and parse-fields, have six
# space-separated fields,
#     2026-01-02T03:04:05 INFO user=alice path=/x/y status=200 ms=123
# with the third argument `events` the lines, for parse-counts, start with a
# fixed-width date and time:
#     2024-05-02 01:01:07 INFO user=19772 action=edit ms=395
# Usage: make-log.py PATH [MB [events]]
import sys

path = sys.argv[1]
size = int(sys.argv[2]) << 20 if len(sys.argv) > 2 else 100 << 20
events = len(sys.argv) > 3 and sys.argv[3] == "events"
users = ["alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy"]
paths = ["/", "/index", "/api/items", "/api/users/7", "/static/app.js", "/login", "/x/y/z", "/search"]
levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "INFO", "INFO", "INFO", "DEBUG"]
statuses = ["200", "200", "200", "304", "404", "500"]
actions = ["edit", "view", "view", "login", "logout", "search", "upload", "delete"]


def access_line(n, s, r, level):
    return "2026-01-%02dT%02d:%02d:%02d %s user=%s path=%s status=%s ms=%d\n" % (
        1 + n // 86400 % 28, s // 3600, s // 60 % 60, s % 60, level,
        users[r // 10 % 10], paths[r // 100 % 8], statuses[r // 800 % 6], r // 4800 % 2000)


def event_line(n, s, r, level):
    return "2024-05-%02d %02d:%02d:%02d %s user=%d action=%s ms=%d\n" % (
        1 + n // 86400 % 28, s // 3600, s // 60 % 60, s % 60, level,
        1 + r // 10 % 99999, actions[r // 1000000 % 8], r // 100 % 2000)


line_of = event_line if events else access_line
x = 54321 if events else 12345  # a linear congruential generator, so every run writes the same bytes
out = []
written = 0
n = 0
while written < size:
    x = (x * 1103515245 + 12345) % 2147483648
    r = x >> 8
    n += 1
    level = "ERROR" if n % 20 == 7 else levels[r % 10]
    line = line_of(n, n % 86400, r, level)
    out.append(line)
    written += len(line)
with open(path, "w") as f:
    f.write("".join(out))
