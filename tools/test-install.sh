#!/bin/bash
# `make install` and `make uninstall` into a scratch prefix: the installed
# kel runs a script from another directory with only the prefix's bin on
# the PATH, the guide and its reference are in share/doc/kel (every page of
# docs/guide), and after the uninstall both are gone. The argument is the kel of
# a build directory (BUILD/Release/kel); that build is the one installed.
set -u
kel=$1
build=$(cd "$(dirname "$kel")/.." && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }
make -s -C "$root" install BUILD="$build" PREFIX="$scratch/prefix" || fail "make install failed"
[ -x "$scratch/prefix/bin/kel" ] || fail "no executable $scratch/prefix/bin/kel"
mkdir "$scratch/elsewhere"
printf 'Kel []\nprint ["installed" 6 * 7]\n' >"$scratch/elsewhere/t.kel"
got=$(cd "$scratch/elsewhere" && env -i HOME="$scratch" PATH="$scratch/prefix/bin:/usr/bin:/bin" kel t.kel 2>&1) ||
  fail "the installed kel failed: $got"
[ "$got" = "installed 42" ] || fail "the installed kel printed '$got'"
docs=$scratch/prefix/share/doc/kel/guide
for page in "$root"/docs/guide/*.md "$root"/docs/guide/reference/*.md; do
  cmp -s "$page" "$docs/${page#"$root"/docs/guide/}" || fail "make install did not put ${page#"$root"/} in $docs"
done
make -s -C "$root" uninstall PREFIX="$scratch/prefix" || fail "make uninstall failed"
[ ! -e "$scratch/prefix/bin/kel" ] || fail "make uninstall left $scratch/prefix/bin/kel"
[ ! -e "$scratch/prefix/share/doc/kel" ] || fail "make uninstall left $scratch/prefix/share/doc/kel"
# Without a build there is nothing to install, and make says so.
out=$(make -s -C "$root" install BUILD="$scratch/no-build" PREFIX="$scratch/prefix" 2>&1) && fail "install without a build succeeded"
grep -q "build it first" <<<"$out" || fail "install without a build said: $out"
exit 0
