-- One million objects of three fields (tables made from a prototype by a
-- constructor), then every object's fields read and written. Prints the
-- results and the bytes an object holds (by collectgarbage("count")), then
-- "time PHASE SECONDS" for each phase it times.
local Proto = {}
Proto.__index = Proto
local function new(x, y, name) return setmetatable({x = x, y = y, name = name}, Proto) end

local n = tonumber(os.getenv("OBJECTS") or "1000000")
local objects = {}
for i = 1, n do objects[i] = false end
collectgarbage()
local before = collectgarbage("count")
local start = os.clock()
for i = 1, n do objects[i] = new(i, i * 2, "p") end
local took_create = os.clock() - start
collectgarbage()
local bytes = math.floor((collectgarbage("count") - before) * 1024 / n)
start = os.clock()
local fewer = 0
for _, o in ipairs(objects) do if o.x < o.y then fewer = fewer + 1 end end
local took_read = os.clock() - start
start = os.clock()
for _, o in ipairs(objects) do o.x = o.x + 1 end
local took_write = os.clock() - start
local last = objects[n]
print(string.format("objects %d fewer %d last %d %d %s", n, fewer, last.x, last.y, last.name))
print(string.format("bytes object %d", bytes))
print(string.format("time create %.4f", took_create))
print(string.format("time read %.4f", took_read))
print(string.format("time write %.4f", took_write))
