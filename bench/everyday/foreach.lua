-- A table of ten million integers made by appending, then summed by an
-- ipairs loop (the program of foreach.kel). Prints the results, then "time
-- PHASE SECONDS" for each phase it times. $EVERYDAY_SCALE divides the count.
local n = 10000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local b = {}
local start = os.clock()
for i = 1, n do b[#b + 1] = i % 100 end
local took_make = os.clock() - start
start = os.clock()
local sum = 0
for _, x in ipairs(b) do sum = sum + x end
local took_foreach = os.clock() - start
print(string.format("integers %d sum %d", #b, sum))
print(string.format("time make %.4f", took_make))
print(string.format("time foreach %.4f", took_foreach))
