#!/bin/sh
# Instructions a unit of work of a Kel program, counted by callgrind, so
# that the figure does not move with the load on the machine. The program
# runs at two sizes and the difference of the two counts is divided by the
# units of work between them, so that kel's start-up and the program's
# set-up cancel:
#
#     bench/icount.sh KEL N1 N2 'TEMPLATE' [UNITS]
#
# TEMPLATE is the text of a Kel script (a `Kel []` header is put before
# it); every word N in it is replaced by N1, then by N2. UNITS is how many
# units of work the N2 run does more than the N1 run (default N2 - N1): for
# `loop N [repeat i 1000 [...]]` at 10 and 20, 10000 turns. With
# ICOUNT_STDIN set, that shell command (its words N replaced the same way)
# is run before each count and its output fed to kel's standard input, for
# example ICOUNT_STDIN='python3 bench/everyday/make-lines.py /dev/stdout N'.
# The script runs in the directory icount.sh was run in (kel would run it
# in the temporary folder that holds it: a first line the script is given
# changes back, at the same cost at both sizes), so a relative file name
# in TEMPLATE names a file there. Prints both counts, their
# difference and the difference a unit. Needs valgrind; run by hand after a
# Release build, never by `make test`.
set -e
if [ $# -lt 4 ]; then
  sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 2
fi
kel=$1 n1=$2 n2=$3 template=$4
units=${5:-$((n2 - n1))}
here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The instructions of the whole run at one size.
count() {
  {
    printf 'Kel []\nchange-dir dirize to-kel-file get-env "ICOUNT_DIR"\n'
    printf '%s\n' "$template" | sed "s/\bN\b/$1/g"
  } >"$work/program.kel"
  : >"$work/input"
  if [ -n "$ICOUNT_STDIN" ]; then
    sh -c "$(printf '%s' "$ICOUNT_STDIN" | sed "s/\bN\b/$1/g")" >"$work/input"
  fi
  ICOUNT_DIR=$here valgrind --tool=callgrind --callgrind-out-file="$work/out" "$kel" "$work/program.kel" \
    <"$work/input" >"$work/printed" 2>"$work/log" ||
    { echo "kel failed at N = $1:" >&2; cat "$work/printed" "$work/log" >&2; exit 1; }
  sed -n 's/^summary: //p' "$work/out"
}
c1=$(count "$n1")
c2=$(count "$n2")
echo "N = $n1: $c1 instructions"
echo "N = $n2: $c2 instructions"
echo "difference: $((c2 - c1)), a unit ($units units): $(echo "scale=1; ($c2 - $c1) / $units" | bc)"
