-- Standard input read a line at a time (the program of input.kel): the
-- runner pipes $EVERYDAY_DATA/stdin.txt in. Prints the lines and characters
-- read, then "time input SECONDS" (os.clock: processor time).
local start = os.clock()
local n, chars = 0, 0
for line in io.lines() do
  n = n + 1
  chars = chars + #line
end
local took = os.clock() - start
print("lines " .. n .. " characters " .. chars)
print(string.format("time input %.4f", took))
