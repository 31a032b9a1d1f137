#!/bin/sh
# The everyday workloads: the same program in Kel, CPython (Debian's
# /usr/bin/python3, never a version manager's shim) and Lua 5.4, each
# timing its own phases. Every program runs ROUNDS times, the three
# languages interleaved (the order turns each round), its outputs checked
# equal across the languages; the median of each phase is printed with the
# ratios kel/CPython and kel/Lua, and their geometric means. Run by hand
# (never by `make test`) from anywhere after a build:
#
#     bench/everyday/run.sh [path/to/kel] [program ...]
#
# An argument with a "/" in it is the kel executable (default
# build/Release/kel); the others name the programs to run (default all).
# EVERYDAY_ROUNDS sets the rounds (default 3); EVERYDAY_SCALE divides every
# size (default 1: the sizes of the programs' comments), for a quick look.
# The inputs are written into a temporary directory before the programs run
# (bench/everyday/README.md tells the protocol and how to add a program).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
kel=$root/build/Release/kel
case "$1" in */*) kel=$1; shift ;; esac

"$root/tools/install-deps.sh" lua5.4 python3
[ -x "$kel" ] || { echo "no kel executable at $kel (build first: make build)" >&2; exit 1; }
exec /usr/bin/python3 "$here/runner.py" "$kel" "$@"
