-- One million each of: an error raised and caught by pcall, a value thrown
-- by error() and caught, and the same thrown from inside a called function
-- (the program of errors.kel). Prints the results, then "time PHASE
-- SECONDS" for each phase it times. $EVERYDAY_SCALE divides the count.
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local function thrower(x) error(x) end
local start = os.clock()
local failed = 0
for _ = 1, n do
  if not pcall(function() error("boom") end) then failed = failed + 1 end
end
local took_try = os.clock() - start
start = os.clock()
local caught = 0
for _ = 1, n do
  local _, v = pcall(error, 1)
  caught = caught + v
end
local took_catch = os.clock() - start
start = os.clock()
local from_call = 0
for _ = 1, n do
  local _, v = pcall(thrower, 1)
  from_call = from_call + v
end
local took_call = os.clock() - start
print(string.format("try %d catch %d throw from a call %d", failed, caught, from_call))
print(string.format("time try-error %.4f", took_try))
print(string.format("time catch-throw %.4f", took_catch))
print(string.format("time throw-call %.4f", took_call))
