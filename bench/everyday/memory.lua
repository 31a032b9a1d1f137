-- The bytes a value holds, for one million values of each kind (the
-- program of memory.kel): an object of three fields (a table made from a
-- prototype by a constructor), a table entry, a string of 10 characters and
-- the table a JSON decoder makes of {"a": 1, "b": "x"} (Lua has no JSON
-- decoder: the program makes that table). The values go into a table
-- filled beforehand with false, whose slots are not counted. Each kind is
-- measured twice: by the process's resident size, every kind kept live;
-- then, everything dropped, by collectgarbage("count"), each kind built
-- again alone. Prints the results, then "bytes KIND-rss N" and "bytes KIND
-- N" for each kind.
local n = 1000000 // tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local kinds = {"object", "map-entry", "string", "json-object"}
local Proto = {}
Proto.__index = Proto
local function new(x, y, name) return setmetatable({x = x, y = y, name = name}, Proto) end

-- The map's keys are spaced by 10 so that Lua keeps them in its hash part.
local function build(kind, values)
  if kind == "object" then
    for i = 1, n do values[i] = new(i, i * 2, "p") end
  elseif kind == "map-entry" then
    local m = {}
    for i = 1, n do m[i * 10] = i end
    values[1] = m
  elseif kind == "string" then
    for i = 1, n do values[i] = tostring(1000000000 + i) end
  else
    for i = 1, n do values[i] = {a = 1, b = "x"} end
  end
  return values
end

local function show(kind, values)
  local m = values[n]
  if kind == "object" then
    print(string.format("%s %d last %d %d %s", kind, n, m.x, m.y, m.name))
  elseif kind == "map-entry" then
    local count = 0
    for _ in pairs(values[1]) do count = count + 1 end
    print(string.format("%s %d last %d", kind, count, values[1][n * 10]))
  elseif kind == "string" then
    print(string.format("%s %d last %s", kind, n, m))
  else
    print(string.format("%s %d last %d %s", kind, n, m.a, m.b))
  end
end

local function rss_kb()
  for line in io.lines("/proc/self/status") do
    if line:sub(1, 6) == "VmRSS:" then return tonumber(line:match("(%d+)")) end
  end
end

local function filled()
  local values = {}
  for i = 1, n do values[i] = false end
  return values
end

local sizes = {}
local kept = {}
for _, kind in ipairs(kinds) do
  local values = filled()
  collectgarbage()
  local before = rss_kb()
  kept[#kept + 1] = build(kind, values)
  collectgarbage()
  sizes[#sizes + 1] = {kind .. "-rss", (rss_kb() - before) * 1024 // n}
  show(kind, values)
end
kept = nil
for _, kind in ipairs(kinds) do
  local values = filled()
  collectgarbage()
  local before = collectgarbage("count")
  build(kind, values)
  collectgarbage()
  sizes[#sizes + 1] = {kind, math.floor((collectgarbage("count") - before) * 1024 / n)}
  show(kind, values)
end
for _, s in ipairs(sizes) do print(string.format("bytes %s %d", s[1], s[2])) end
