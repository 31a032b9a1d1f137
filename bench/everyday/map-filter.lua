-- One million items through higher-order functions: map and filter taking
-- a function argument, and a table filled in a loop (the program of
-- map-filter.kel). Prints the results, then "time PHASE SECONDS" for each
-- phase it times. $EVERYDAY_SCALE divides the count (default 1).
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local function map(f, items)
  local out = {}
  for _, x in ipairs(items) do out[#out + 1] = f(x) end
  return out
end
local function filter(f, items)
  local out = {}
  for _, x in ipairs(items) do if f(x) then out[#out + 1] = x end end
  return out
end
local items = {}
for i = 1, n do items[i] = i end
local start = os.clock()
local doubled = map(function(x) return x * 2 end, items)
local took_map = os.clock() - start
start = os.clock()
local evens = filter(function(x) return x % 2 == 0 end, items)
local took_filter = os.clock() - start
start = os.clock()
local kept = {}
for i = 1, n do kept[#kept + 1] = i % 7 end
local took_collect = os.clock() - start
print(string.format("map %d %d filter %d %d collect %d %d", #doubled, doubled[#doubled], #evens, evens[#evens], #kept, kept[#kept]))
print(string.format("time map %.4f", took_map))
print(string.format("time filter %.4f", took_filter))
print(string.format("time collect %.4f", took_collect))
