#!/bin/sh
# The instructions a unit of work of each road of this folder's programs,
# counted by bench/icount.sh (callgrind) for each kel given, so that two
# builds compare without the machine's load:
#
#     bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=hash bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=tolerant bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=dense bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=content bench/builds/icounts.sh KEL [KEL ...]
#     ROADS=setarg bench/builds/icounts.sh KEL [KEL ...]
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
# values (a unit is one append, poke, change or insert); the tolerant keys
# of tolerant-keys.kel ("tolerant KIND OP SIZE", ROADS=tolerant): 12,500 or
# 100,000 dates of one day (0.8 s apart), random floats of 0 to 1 and
# random point2D! and point3D! values of 0 to 1,000 a coordinate, as map!
# keys (select of a key held or absent, put of a new key into a map made
# empty) and as hash! values (find of a value held or absent, append to a
# hash! made empty, poke of another value at every position): a unit is
# one select, put, find, append or poke, and both sizes should cost the
# same a unit; the dense numbers of dense-keys.kel ("dense KIND OP SIZE",
# ROADS=dense): 12,500 or 100,000 points of a 0.1-degree square, seconds
# since 1970 at millisecond and at microsecond steps, floats 45 units in
# the last place apart and floats i * 1e-18, put into a map made empty,
# selected, appended to a hash! made empty, found, and given to unique (a
# unit is one value); the set operations of set-ops-content.kel ("content
# KIND OP SIZE", ROADS=content): 2,000, 4,000 or 16,000 blocks, objects,
# maps or errors, or rows of everyday data alike but for one field deep
# inside, or values of many random fractional numbers: rows of 80 random
# floats of 0 to 1 ("wide-fractions") and maps of 40 words to random
# floats ("float-map"), whose numbers lie near a grain's edge too rarely
# for a value to hold more than four such, and rows of 20 random points of
# 0 to 1,000 an axis ("twenty-points"), one in about 700 with more than
# four axes near a grain's edge (an axis is, once in 50), so that a table
# of 2,000 meets a few (set-ops-content.kel's), unique of them and a copy
# of each, intersect of them with the copies (a unit is one value and its
# copy); the values of 100 point2D! each (a third of them with more than
# four axes near a grain's edge), rows [i "road" polyline]
# ("polyline-row") and objects
# [id: i name: "road" shape: polyline] ("polyline-object") of a polyline
# of 100 random points of 0 to 1,000 an axis, rows of 100 such points
# ("random-points") and of 100 points of a 0.1-degree square
# ("geo-points"), at 1,000 and 4,000 values only: a value is a hundred
# times as big, and so is its unit. A build that meets equal values by a
# scan takes hours at 16,000 under callgrind (ROADS='content
# .* [24],000' leaves that size out), one that hashes i * 1e-18 by grains
# of 2^-45 an hour for each of its map roads at 100,000; the set
# operations with a hash! second argument of hash-set-argument.kel
# ("setarg KIND OP SIZE", ROADS=setarg): intersect of four integers with a
# hash! of 12,500 or 100,000 integers grown by appends, exclude of four
# texts with one of as many texts made at once, intersect of four floats
# with one of floats (its set view, made by the first call) and of three
# blocks with one of rows [i "x"] (a unit is one call; a build that scans
# or indexes the whole hash! a call costs the hash!'s size a unit); and a
# stream deduplicated against a hash! of what it has seen ("setarg KIND
# stream COUNT"): batches of 1,000 values, `fresh: exclude batch seen`
# then `append seen fresh`, of floats b * 1000 + i * 0.37, percents
# 0.37% * (b * 1000 + i) and rows [b * 1000 + i * 0.37 "x"], and of the
# floats with `seen` kept to its last 20,000 values by a remove/part at
# its head ("window"), 25 or 100 batches from an empty hash! (a unit is
# one batch, and both counts should cost the same a unit; a build that
# makes the view of `seen` again after each edit costs the size of `seen`
# a batch); and tracks of 100 random points appended to a hash! after one
# call made its views, and without the call ("setarg track appends [after
# a call] SIZE", 250 or 1,000 rows then four times as many appended: a
# unit is one append, the call's share with it; a build whose views follow
# every append with no call to use them costs several times as much after
# the call). Run by hand after a Release build, never by `make test`.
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
# SIZE values of a kind, the held ones and the absent ones (dates between
# the held ones, more random values for the others), the same at every
# run by the seed. A float is two draws: one has 32 bits, and 100,000 of
# them repeat some.
tolerant='random/seed 1
day: 1-Jan-2020/0:00
values: func [kind size other /local b] [
    b: make block! size
    repeat i size [append b switch kind [
        date [day + to time! i * 0.8 - either other [0.4] [0]]
        float [(random 1.0) + ((random 1.0) / 4294967296.0)]
        point2D [as-point2D random 1000.0 random 1000.0]
        point3D [make point3D! reduce [random 1000.0 random 1000.0 random 1000.0]]
    ]]
    b
]'
# SIZE numbers packed densely, of a kind (dense-keys.kel's), the same at
# every run by the seed.
dense='random/seed 1
values: func [kind size /local b] [
    b: make block! size
    repeat i size [append b switch kind [
        point [as-point2D 139.0 + random 0.1 35.0 + random 0.1]
        epoch-ms [1.7e9 + (i * 1e-3)]
        epoch-us [1.7e9 + (i * 1e-6)]
        ulps-45 [1.0 + (i * 1e-14)]
        tiny [i * 1e-18]
    ]]
    b
]'
# SIZE values compared by their content, of a kind (set-ops-content.kel's),
# and a copy of each, the same at every run by the seed.
content='random/seed 1
polyline: func [/local p] [p: make block! 100 loop 100 [append p as-point2D random 1000.0 random 1000.0] p]
map-keys: make block! 40 repeat k 40 [append map-keys to word! rejoin ["k" k]]
values: func [kind size /local b] [
    b: make block! size
    repeat i size [append/only b switch kind [
        block [reduce [i "x" i * 0.5]]
        object [make object! [a: i b: "x"]]
        map [make map! reduce [quote a i]]
        error [make error! rejoin ["e" i]]
        year-first [reduce [2024 "store" i * 0.25]]
        time-column [reduce ["Ann" 10:00 + to time! i]]
        point-column [reduce ["p" as-point2D i * 0.001 5.0]]
        path-middle [reduce [rejoin ["/home/user/projects/p" 10000 + i "/src/components/main.c"]]]
        object-second-field [make object! [a: 1 b: i]]
        map-two-keys [make map! reduce [quote a i quote b 1]]
        wide-row [r: append/dup copy [] 0 80 poke r 70 i r]
        wide-fractions [r: make block! 80 loop 80 [append r random 1.0] r]
        float-map [r: make map! [] foreach k map-keys [put r k random 1.0] r]
        twenty-points [r: make block! 20 loop 20 [append r as-point2D random 1000.0 random 1000.0] r]
        polyline-row [reduce [i "road" polyline]]
        polyline-object [make object! [id: i name: "road" shape: polyline]]
        random-points [polyline]
        geo-points [r: make block! 100 loop 100 [append r as-point2D 139.0 + random 0.1 35.0 + random 0.1] r]
    ]]
    b
]
copies: func [b /local c] [
    c: make block! length? b
    foreach v b [append/only c copy v]
    c
]'
# COUNT batches of 1,000 values of a kind (the window's are floats), and
# one stream of them deduplicated against a hash! made empty, kept to its
# last WINDOW values when WINDOW is not none.
stream='stream-batches: func [kind count /local bs batch] [
    bs: make block! count
    repeat b count [
        batch: make block! 1000
        repeat i 1000 [append/only batch switch kind [
            float window [b * 1000 + i * 0.37]
            percent [0.37% * (b * 1000 + i)]
            row [reduce [b * 1000 + i * 0.37 "x"]]
        ]]
        append/only bs batch
    ]
    bs
]
dedupe: func [batches window /local seen fresh] [
    seen: make hash! []
    foreach batch batches [
        fresh: exclude batch seen
        append seen fresh
        if all [window window < length? seen] [remove/part seen (length? seen) - window]
    ]
    seen
]'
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
    # The tolerant keys: 4 (12,500) or 1 (100,000) passes more over the
    # values at the larger count; a poke pass pokes every position twice.
    for size in 12500 100000; do
        if [ $size = 12500 ]; then label=12,500 n1=2 n2=6; else label=100,000 n1=1 n2=2; fi
        units=$(((n2 - n1) * size))
        for kind in date float point2D point3D; do
            keys="$tolerant
held: values '$kind $size false absent: values '$kind $size true
m: make map! [] foreach k held [put m k 1]
h: make hash! [] foreach k held [append h k]"
            road "tolerant $kind select $label" $n1 $n2 "$keys
loop N [foreach k held [select m k]]" $units
            road "tolerant $kind select absent $label" $n1 $n2 "$keys
loop N [foreach k absent [select m k]]" $units
            road "tolerant $kind put $label" $n1 $n2 "$keys
loop N [m: make map! [] foreach k held [put m k 1]]" $units
            road "tolerant $kind find $label" $n1 $n2 "$keys
loop N [foreach k held [find h k]]" $units
            road "tolerant $kind find absent $label" $n1 $n2 "$keys
loop N [foreach k absent [find h k]]" $units
            road "tolerant $kind append $label" $n1 $n2 "$keys
loop N [h: make hash! [] foreach k held [append h k]]" $units
            road "tolerant $kind poke $label" $n1 $n2 "$keys
loop N [repeat i $size [poke h i pick absent i] repeat i $size [poke h i pick held i]]" $((2 * units))
        done
    done
    # The dense numbers: 4 (12,500) or 1 (100,000) passes more over the
    # values at the larger count; each road makes only the table it asks.
    for size in 12500 100000; do
        if [ $size = 12500 ]; then label=12,500 n1=2 n2=6; else label=100,000 n1=1 n2=2; fi
        units=$(((n2 - n1) * size))
        for kind in point epoch-ms epoch-us ulps-45 tiny; do
            held="$dense
held: values '$kind $size"
            road "dense $kind put $label" $n1 $n2 "$held
loop N [m: make map! [] foreach k held [put m k 1]]" $units
            road "dense $kind select $label" $n1 $n2 "$held
m: make map! [] foreach k held [put m k 1]
loop N [foreach k held [select m k]]" $units
            road "dense $kind append $label" $n1 $n2 "$held
loop N [h: make hash! [] foreach k held [append h k]]" $units
            road "dense $kind find $label" $n1 $n2 "$held
h: make hash! [] foreach k held [append h k]
loop N [foreach k held [find h k]]" $units
            road "dense $kind unique $label" $n1 $n2 "$held
loop N [unique held]" $units
        done
    done
    # The set operations with a hash! second argument (hash-set-argument.kel):
    # a unit is one call asking a few values of a hash! of SIZE values, 1,000
    # calls between the two counts: at 100,000 values the set-up's 480
    # million instructions move by tens of thousands from run to run of one
    # build (now and then by 2 million), which 20 calls made up to 23% of a
    # unit. Count the roads at 100,000 three times and take the median.
    for size in 12500 100000; do
        if [ $size = 12500 ]; then label=12,500; else label=100,000; fi
        made="ints: make hash! [] repeat i $size [append ints i * 7]
words: make block! $size repeat i $size [append words rejoin [{w} i]] texts: make hash! words
floats: make hash! [] repeat i $size [append floats i * 0.7]
rows: make block! $size repeat i $size [append/only rows reduce [i {x}]] rows: make hash! rows
float-keys: reduce [0.7 1.4 0.1 * 70 3.3]"
        road "setarg integer intersect $label" 10 1010 "$made
loop N [intersect [14 15 700 3] ints]"
        road "setarg text exclude $label" 10 1010 "$made
loop N [exclude [{w10} {zz} {w999} {qq}] texts]"
        road "setarg float intersect $label" 10 1010 "$made
loop N [intersect float-keys floats]"
        road "setarg block intersect $label" 10 1010 "$made
loop N [intersect [[7 {x}] [14 {X}] [3 {y}]] rows]"
    done
    # A stream deduplicated against a hash! of what it has seen: COUNT
    # batches made beforehand, one stream more a pass (4 at 25 batches, 1
    # at 100); a unit is one batch.
    for count in 25 100; do
        if [ $count = 25 ]; then n1=1 n2=5; else n1=1 n2=2; fi
        units=$(((n2 - n1) * count))
        for kind in float percent row window; do
            window=none
            [ $kind = window ] && window=20000
            road "setarg $kind stream $count" $n1 $n2 "$stream
batches: stream-batches '$kind $count
loop N [dedupe batches $window]" $units
        done
    done
    # A hash! of SIZE tracks [i "track" polyline] filled by appends, and
    # 4 * SIZE more appended after one call that made its views, with no
    # call after them ("after a call"), or without the call; a unit is one
    # of the 5 * SIZE appends (the call's own cost with them).
    for size in 250 1000; do
        tracks="random/seed 16
poly: func [/local p] [p: make block! 100 loop 100 [append p as-point2D random 1000.0 random 1000.0] p]
rows: make block! 5 * $size repeat i 5 * $size [append/only rows reduce [i {track} poly]]
first-rows: copy/part rows $size more: skip rows $size
known: reduce [pick rows 10 reduce [0 {track} poly]]"
        road "setarg track appends after a call $size" 1 2 "$tracks
loop N [h: make hash! [] foreach r first-rows [append/only h r] intersect known h foreach r more [append/only h r]]" $((5 * size))
        road "setarg track appends $size" 1 2 "$tracks
loop N [h: make hash! [] foreach r first-rows [append/only h r] foreach r more [append/only h r]]" $((5 * size))
    done
    # The set operations by content: unique of SIZE values and their
    # copies, intersect of the values with their copies; a unit is one of
    # the SIZE values (and its copy).
    for size in 2000 4000 16000; do
        case $size in
        2000) label=2,000 n1=2 n2=6 ;;
        4000) label=4,000 n1=1 n2=3 ;;
        *) label=16,000 n1=1 n2=2 ;;
        esac
        units=$(((n2 - n1) * size))
        for kind in block object map error year-first time-column point-column path-middle object-second-field \
            map-two-keys wide-row wide-fractions float-map twenty-points; do
            vals="$content
vals: values '$kind $size same-vals: copies vals both: append copy vals same-vals"
            road "content $kind unique $label" $n1 $n2 "$vals
loop N [unique both]" $units
            road "content $kind intersect $label" $n1 $n2 "$vals
loop N [intersect vals same-vals]" $units
        done
    done
    # The values of 100 points: 1,000 and 4,000 of them.
    for size in 1000 4000; do
        if [ $size = 1000 ]; then label=1,000 n1=2 n2=6; else label=4,000 n1=1 n2=3; fi
        units=$(((n2 - n1) * size))
        for kind in polyline-row polyline-object random-points geo-points; do
            vals="$content
vals: values '$kind $size same-vals: copies vals both: append copy vals same-vals"
            road "content $kind unique $label" $n1 $n2 "$vals
loop N [unique both]" $units
            road "content $kind intersect $label" $n1 $n2 "$vals
loop N [intersect vals same-vals]" $units
        done
    done
done
