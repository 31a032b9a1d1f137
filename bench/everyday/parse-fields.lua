-- All six fields of every line of the log, by gmatch, with a count of the
-- lines of each level in a table. The data directory is
-- $EVERYDAY_DATA (default /tmp/kel-everyday), written by make-log.py.
-- Prints the results, then "time PHASE SECONDS".
local data = os.getenv("EVERYDAY_DATA") or "/tmp/kel-everyday"
local f = assert(io.open(data .. "/log.txt", "rb"))
local log = f:read("a")
f:close()
local start = os.clock()
local counts = {}
local lines, errors, total, status = 0, 0, 0, 0
local t, lv, u, p, st, ms
for a, b, c, d, e, g in log:gmatch("(%S+) (%S+) user=(%S+) path=(%S+) status=(%d+) ms=(%d+)\n") do
  t, lv, u, p, st, ms = a, b, c, d, e, g
  lines = lines + 1
  counts[lv] = (counts[lv] or 0) + 1
  if lv == "ERROR" then errors = errors + 1 end
  total = total + tonumber(ms)
  status = status + tonumber(st)
end
local took = os.clock() - start
print(string.format("lines %d errors %d ms %d status %d", lines, errors, total, status))
print(table.concat({"last", t, lv, u, p, st, ms}, " "))
print(string.format("levels %d %d %d %d", counts.DEBUG, counts.ERROR, counts.INFO, counts.WARN))
print(string.format("time parse %.4f", took))
