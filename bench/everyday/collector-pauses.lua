-- A heap of small records kept live (as many as Kel's 256 MB; PAUSES_LIVE_MB
-- sets another size), then a loop that makes about 1 KB of garbage a turn,
-- timing every turn. Lua has no wall clock finer than a second: os.clock
-- (CPU time) times the turns. Prints the counts, then the worst gap between
-- two turns, the resident size after the build (a full collection first)
-- and the peak resident size of the process.
local scale = tonumber(os.getenv("EVERYDAY_SCALE") or "1")
local live_mb = tonumber(os.getenv("PAUSES_LIVE_MB") or "256")
local n = live_mb * 1048576 // 200 // scale
local turns = live_mb * 3072 // scale

local function status_kb(field)
  for line in io.lines("/proc/self/status") do
    if line:sub(1, #field) == field then return tonumber(line:match("(%d+)")) end
  end
end

local records = {}
local start = os.clock()
for i = 1, n do records[i] = {i, i * 2, "record " .. i} end
local took_build = os.clock() - start
collectgarbage()
local live_kb = status_kb("VmRSS:")
local worst = 0.0
start = os.clock()
local last_turn = os.clock()
local garbage
for i = 1, turns do
  garbage = string.rep("x", 1000)
  local this_turn = os.clock()
  local gap = this_turn - last_turn
  if gap > worst then worst = gap end
  last_turn = this_turn
end
local took_loop = os.clock() - start
local peak_kb = status_kb("VmHWM:")
print(string.format("records %d last %s turns %d", #records, records[n][3], turns))
print(string.format("time build %.4f", took_build))
print(string.format("time loop %.4f", took_loop))
print(string.format("time worst-pause %.4f", worst))
print(string.format("rss live %d", live_kb // 1024))
print(string.format("rss peak %d", peak_kb // 1024))
print(string.format("ratio peak/live %.2f", peak_kb / live_kb))
