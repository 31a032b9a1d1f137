#!/bin/sh
# The instructions a unit of work of each road of this folder's programs,
# counted by bench/icount.sh (callgrind) for each kel given, so that two
# builds compare without the machine's load:
#
#     bench/builds/icounts.sh KEL [KEL ...]
#
# The roads: parse's folding thru a text, once a line of 1 MB ("parse
# many", a unit is one parse of the whole text) and once to the end of it
# ("parse rare", one parse); find/case of a 100-character pattern at the
# end of 1 KB of two-byte text (one call) and of a 1,000-character one at
# the end of 10 MB (one call); read/lines of 100,000 words (one read). Run
# by hand after a Release build, never by `make test`.
set -e
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../everyday/make-words.py" "$work/words.txt" 100000
lines='t: make string! 1100000 i: 0
while [1000000 > length? t] [
    append t pick ["alpha, Beta, gamma; " "delta epsilon, " "Zeta eta theta "] 1 + remainder i 3
    append t "iota^/" i: i + 1
]
append t "the NEEDLE end"'
wide='words: [alpha be gamma delta epsilon zeta eta theta]
lines: func [size /local t i] [
    t: make string! size + 100 i: 0
    while [size > length? t] [
        append t {  }
        repeat w 8 [append t pick words 1 + remainder (i + (w - 1) * 3) 8 append t {, }]
        append t {end ^-^/} i: i + 1
    ]
    head insert copy/part t size #"^(20AC)"
]
pattern: func [size /local p i] [
    p: make string! size + 10 i: 0
    while [size > length? p] [append p pick words 1 + remainder i * 5 8 i: i + 1]
    copy/part p size
]'
for kel in "$@"; do
    echo "== $kel"
    echo "-- parse many"
    "$here/../icount.sh" "$kel" 1 3 "$lines
loop N [parse t [any [thru {iota^/}] to end]]"
    echo "-- parse rare"
    "$here/../icount.sh" "$kel" 10 30 "$lines
loop N [parse t [thru {needle} { end}]]"
    echo "-- find/case 1 KB, two-byte"
    "$here/../icount.sh" "$kel" 1000 3000 "$wide
small-p: pattern 100 small: append lines 1000 small-p
loop N [find/case small small-p]"
    echo "-- find/case 10 MB, two-byte"
    "$here/../icount.sh" "$kel" 1 2 "$wide
large-p: pattern 1000 large: append lines 10485760 large-p
loop N [find/case large large-p]"
    echo "-- read/lines 100,000 words"
    "$here/../icount.sh" "$kel" 2 6 "loop N [read/lines %$work/words.txt]"
done
