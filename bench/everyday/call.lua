-- A call of a one-expression function a million times from a loop (the
-- program of call.kel). Prints the result, then "time PHASE SECONDS".
-- $EVERYDAY_SCALE divides the count (default 1).
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local function f(x) return x + 1 end
local start = os.clock()
local s = 0
for _ = 1, n do s = f(s) end
local took = os.clock() - start
print(string.format("calls %d", s))
print(string.format("time call %.4f", took))
