-- Six fields of every line of the event log by gmatch (the date and time
-- as fixed-width captures), with a count of the lines of each level in a
-- table. The data directory is $EVERYDAY_DATA (default /tmp/kel-everyday),
-- written by make-log.py. Prints the results, then "time PHASE SECONDS".
local data = os.getenv("EVERYDAY_DATA") or "/tmp/kel-everyday"
local f = assert(io.open(data .. "/events.txt", "rb"))
local log = f:read("a")
f:close()
local start = os.clock()
local counts = {}
local lines, total = 0, 0
local date, clock, level, user, action, ms
for a, b, c, d, e, g in log:gmatch("(..........) (........) (%u+) user=(%d+) action=(%S+) ms=(%d+)\n") do
  date, clock, level, user, action, ms = a, b, c, d, e, g
  lines = lines + 1
  counts[level] = (counts[level] or 0) + 1
  total = total + tonumber(ms)
end
local took = os.clock() - start
print(string.format("lines %d ms %d", lines, total))
print(table.concat({"last", date, clock, level, user, action, ms}, " "))
print(string.format("levels %d %d %d %d", counts.DEBUG, counts.ERROR, counts.INFO, counts.WARN))
print(string.format("time parse %.4f", took))
