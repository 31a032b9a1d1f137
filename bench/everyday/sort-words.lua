-- One million lower-case words sorted, by table.sort (phases "sort" and
-- "sort-case" as in sort-words.kel; the words are lower case, so both
-- orders agree). The data directory is $EVERYDAY_DATA (default
-- /tmp/kel-everyday), written by make-words.py. Prints the results, then
-- "time PHASE SECONDS" for each phase it times.
local data = os.getenv("EVERYDAY_DATA") or "/tmp/kel-everyday"
local words = {}
for w in io.lines(data .. "/words.txt") do words[#words + 1] = w end
local a, b = {}, {}
for i = 1, #words do a[i] = words[i]; b[i] = words[i] end
local start = os.clock()
table.sort(a)
local took = os.clock() - start
start = os.clock()
table.sort(b)
local took_case = os.clock() - start
local same = true
for i = 1, #a do if a[i] ~= b[i] then same = false break end end
print(string.format("words %d first %s middle %s last %s same %s", #a, a[1], a[#a // 2 + 1], a[#a], same and "true" or "false"))
print(string.format("time sort %.4f", took))
print(string.format("time sort-case %.4f", took_case))
