-- The log search of parse-log.kel: the ms= value of every ERROR line, by
-- gmatch. The data directory is $EVERYDAY_DATA (default /tmp/kel-everyday),
-- written by make-log.py. Prints the results, then "time PHASE SECONDS".
local data = os.getenv("EVERYDAY_DATA") or "/tmp/kel-everyday"
local f = assert(io.open(data .. "/log.txt", "rb"))
local log = f:read("a")
f:close()
local start = os.clock()
local count, total = 0, 0
for ms in log:gmatch(" ERROR user=.-ms=(%d+)") do
  count = count + 1
  total = total + tonumber(ms)
end
local took = os.clock() - start
print("errors " .. count .. " ms " .. total)
print(string.format("time parse %.4f", took))
