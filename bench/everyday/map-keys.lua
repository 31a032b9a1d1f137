-- One million table keys: put and select with string keys "k" .. i, then
-- with the integers themselves, then the same keys put in a table used as
-- a set (the program of map-keys.kel). Prints the results, then
-- "time PHASE SECONDS" for each phase it times.
-- $EVERYDAY_SCALE divides the count (default 1).
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local function count(t) local c = 0 for _ in pairs(t) do c = c + 1 end return c end
local m = {}
local start = os.clock()
for i = 1, n do m["k" .. i] = i end
local took_put_string = os.clock() - start
start = os.clock()
local found = 0
for i = 1, n do if i == m["k" .. i] then found = found + 1 end end
local took_select_string = os.clock() - start
print(string.format("string keys %d found %d", count(m), found))
m = {}
start = os.clock()
for i = 1, n do m[i] = i end
local took_put_integer = os.clock() - start
start = os.clock()
found = 0
for i = 1, n do if i == m[i] then found = found + 1 end end
local took_select_integer = os.clock() - start
print(string.format("integer keys %d found %d", count(m), found))
m = nil
local h = {}
start = os.clock()
for i = 1, n do h["k" .. i] = true end
local took_hash_string = os.clock() - start
print(string.format("hash string keys %d", count(h)))
h = {}
start = os.clock()
for i = 1, n do h[i] = true end
local took_hash_integer = os.clock() - start
print(string.format("hash integer keys %d", count(h)))
print(string.format("time put-string %.4f", took_put_string))
print(string.format("time select-string %.4f", took_select_string))
print(string.format("time put-integer %.4f", took_put_integer))
print(string.format("time select-integer %.4f", took_select_integer))
print(string.format("time hash-string %.4f", took_hash_string))
print(string.format("time hash-integer %.4f", took_hash_integer))
