#!/bin/sh
# The instructions a unit of work of each road of this folder's programs,
# counted by bench/icount.sh (callgrind) for each kel given, so that two
# builds compare without the machine's load:
#
#     bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=hash bench/builds/icounts.sh KEL [KEL ...]
#
# ROADS, when set, is an extended regular expression: only the roads whose
# names match it are counted.
#
# The roads: parse's folding thru a text, once a line of 1 MB ("parse
# many", a unit is one parse of the whole text) and once to the end of it
# ("parse rare", one parse); find/case of a 100-character pattern at the
# end of 1 KB of two-byte text (one call) and of a 1,000-character one at
# the end of 10 MB (one call); read/lines of 100,000 words (one read); the
# hash! edits of hash-edits.kel, one value at a time, at 1,000 and 100,000
# values (a unit is one append, poke, change or insert). Run by hand after
# a Release build, never by `make test`.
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
# The integers 1 to SIZE as a hash! made by appends, and SIZE texts.
hashes='integers: func [size /local h] [h: make hash! [] repeat i size [append h i] h]
texts: func [size /local b] [b: make block! size repeat i size [append b rejoin ["key-" i]] b]'
# One road: its name, then icount.sh's arguments after the kel.
road() {
    name=$1
    shift
    if [ -n "$ROADS" ] && ! printf '%s\n' "$name" | grep -Eq -- "$ROADS"; then return; fi
    echo "-- $name"
    "$here/../icount.sh" "$kel" "$@"
}
for kel in "$@"; do
    echo "== $kel"
    road "parse many" 1 3 "$lines
loop N [parse t [any [thru {iota^/}] to end]]"
    road "parse rare" 10 30 "$lines
loop N [parse t [thru {needle} { end}]]"
    road "find/case 1 KB, two-byte" 1000 3000 "$wide
small-p: pattern 100 small: append lines 1000 small-p
loop N [find/case small small-p]"
    road "find/case 10 MB, two-byte" 1 2 "$wide
large-p: pattern 1000 large: append lines 10485760 large-p
loop N [find/case large large-p]"
    road "read/lines 100,000 words" 2 6 "loop N [read/lines %$work/words.txt]"
    road "hash append integer 1,000" 5 10 "$hashes
loop N [integers 1000]" 5000
    road "hash append integer 100,000" 1 2 "$hashes
loop N [integers 100000]" 100000
    road "hash append string 1,000" 5 10 "$hashes
s: texts 1000
loop N [h: make hash! [] foreach t s [append h t]]" 5000
    road "hash append string 100,000" 1 2 "$hashes
s: texts 100000
loop N [h: make hash! [] foreach t s [append h t]]" 100000
    road "hash poke 1,000" 5 10 "$hashes
h: integers 1000 k: 1000
loop N [repeat i 1000 [poke h i k: k + 1]]" 5000
    road "hash poke 100,000" 1 2 "$hashes
h: integers 100000 k: 100000
loop N [repeat i 100000 [poke h i k: k + 1]]" 100000
    road "hash change 1,000" 100 300 "$hashes
h: integers 1000 k: 1000
loop N [change at h 500 k: k + 1]"
    road "hash change 100,000" 2 10 "$hashes
h: integers 100000 k: 100000
loop N [change at h 50000 k: k + 1]"
    road "hash insert at the head 1,000" 100 300 "$hashes
h: integers 1000 k: 1000
loop N [insert h k: k + 1]"
    road "hash insert at the head 100,000" 2 10 "$hashes
h: integers 100000 k: 100000
loop N [insert h k: k + 1]"
done
