-- A 107 MB string split on spaces, by gmatch into a table (the program of
-- split.kel; the text has single spaces and none at either end). The text
-- is $EVERYDAY_DATA/text.txt (default /tmp/kel-everyday), written by
-- make-text.py. Prints the results, then "time PHASE SECONDS".
local data = os.getenv("EVERYDAY_DATA") or "/tmp/kel-everyday"
local f = assert(io.open(data .. "/text.txt", "rb"))
local text = f:read("a")
f:close()
local start = os.clock()
local pieces = {}
for piece in text:gmatch("[^ ]+") do pieces[#pieces + 1] = piece end
local took = os.clock() - start
print(string.format("pieces %d first %s last %s", #pieces, pieces[1], pieces[#pieces]))
print(string.format("time split %.4f", took))
