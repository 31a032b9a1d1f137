-- One million tables made from a prototype of three fields (its metatable),
-- then every table's fields read and one field of each written (the program
-- of objects.kel). Prints the results, then "time PHASE SECONDS" for each
-- phase it times. $EVERYDAY_SCALE divides the count (default 1).
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local Proto = {x = 0, y = 0, name = false}
Proto.__index = Proto
local objs = {}
local start = os.clock()
for i = 1, n do objs[#objs + 1] = setmetatable({x = i, y = i * 2, name = "p"}, Proto) end
local took_create = os.clock() - start
start = os.clock()
local seen = 0
for _, o in ipairs(objs) do if o.y > o.x then seen = seen + 1 end end
local took_read = os.clock() - start
start = os.clock()
for _, o in ipairs(objs) do o.x = o.x + 1 end
local took_write = os.clock() - start
local check = 0
for _, o in ipairs(objs) do if o.y + 2 == o.x * 2 then check = check + 1 end end
print(string.format("objects %d read %d after write %d last %d %s", #objs, seen, check, objs[n].x, objs[n].name))
print(string.format("time create %.4f", took_create))
print(string.format("time read %.4f", took_read))
print(string.format("time write %.4f", took_write))
