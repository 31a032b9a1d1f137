#!/bin/bash
# Runs every test program of both configurations and the Kel scripts of
# tests/scripts with each configuration's kel, then the release programs a
# second time with the collector collecting at every allocation, and prints a
# one-line summary. The release pass runs the tests of each program twice in
# one process, each time in a shuffled order, so that a test depending on
# what another (or its own earlier run) left behind shows; its seed is
# printed and KEL_TEST_SEED=<seed> replays that order. A test program or
# script that uses more than CPU_LIMIT seconds of CPU (a loop that never
# ends), or runs past WALL_LIMIT seconds (a wait that never ends), is
# stopped and fails, so one hang cannot stall the run (`timeout` runs it in
# a process group of its own, so standard input is /dev/null: a read of the
# terminal from there would stop it). The wall limit is far above the CPU
# one: on a busy machine a run waits for the CPU most of its time (the
# sanitizer pass of one program took over ten minutes with busy loops on
# every core), and only a fault may reach a limit. Exits non-zero when anything
# failed, when a pass finds no test program, or when no test ran at all.
build=${1:-build}
seed=${KEL_TEST_SEED:-$((RANDOM % 99999 + 1))}
CPU_LIMIT=600
WALL_LIMIT=2400
# Runs a command within both limits.
limited() { (ulimit -t "$CPU_LIMIT" && exec timeout -k 10 "$WALL_LIMIT" "$@"); }
# Reports a status of a limit as the hang it is.
timed_out() {
  [ "$1" -eq 124 ] && echo "stopped after $WALL_LIMIT s: $2"
  [ "$1" -eq $((128 + 24)) ] && echo "stopped after $CPU_LIMIT s of CPU: $2"
  return 0
}
passed=0; failed=0; bad_runs=()
# The runs of a pass go side by side, JOBS at a time (the machine's cores by
# default); each writes its output and its counts into a file of its own
# under $work, and the pass reads them back in the order the runs were
# started, so what it prints does not depend on which finished first.
JOBS=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0
# Starts `$@` in the background once fewer than JOBS runs are going.
start_run() {
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  runs=$((runs + 1))
  "$@" "$work/$runs" &
}
# One test program: its output, then a line "passed failed status label".
program_run() {  # label, program, flags, env..., record file
  local label=$1 t=$2 flags=$3; shift 3
  local record=${*: -1}; set -- "${@:1:$#-1}"
  local out rc p f
  out=$(limited env "$@" "$t" --gtest_brief=1 $flags </dev/null 2>&1); rc=$?
  p=$(grep -oP '^\[  PASSED  \] \K[0-9]+' <<<"$out" | tail -1)
  f=$(grep -oP '^\[  FAILED  \] \K[0-9]+(?= tests?, listed)' <<<"$out" | tail -1)
  if [ $rc -ne 0 ]; then
    { echo "$out" | tail -40; timed_out $rc "$label $(basename "$t")"; } >"$record.out"
    [ -z "$f" ] && f=$(( ${f:-0} + 1 ))
  fi
  echo "${p:-0} ${f:-0} $rc $label $(basename "$t")" >"$record.counts"
}
# One Kel script: its output (standard output and error) must be its .out
# file, its status 0. The view engine's scripts (tests/scripts/view) run on
# the recording platform (KEL_VIEW=record).
script_run() {  # label, kel, script, env..., record file
  local label=$1 kel=$2 s=$3; shift 3
  local record=${*: -1}; set -- "${@:1:$#-1}"
  local got rc want="${s%.kel}.out" platform=
  [ "$(basename "$(dirname "$s")")" = view ] && platform=KEL_VIEW=record
  got=$(cd "$(dirname "$s")" && limited env "$@" $platform "$kel" "$(basename "$s")" </dev/null 2>&1); rc=$?
  if [ $rc -eq 0 ] && [ -f "$want" ] && [ "$got" = "$(cat "$want")" ]; then
    echo "1 0 0 $label script $(basename "$s")" >"$record.counts"
  else
    { echo "script $(basename "$s") ($label, status $rc):"
      timed_out $rc "$label script $(basename "$s")"
      diff <(echo "$got") "$want" | head -20; } >"$record.out"
    echo "0 1 $rc $label script $(basename "$s")" >"$record.counts"
  fi
}
# The checks of what a user reads and installs, one test each, whose report
# shows the end of their output: every example of docs/guide must print what
# its page shows (tools/check-guide.py runs them with this kel and names the
# page and line of each example that differs); the guide's reference of the
# global words must be what kel reports (tools/gen-reference.py --check names
# each word missing, extra, changed or without a description); the map of
# where each word is defined, docs/internals/word-homes.md, must be what
# tools/gen-word-homes.py writes now (its failure gives the command that
# rewrites it); `make install` and `make uninstall`
# must put kel into a scratch prefix and take it out (tools/test-install.sh);
# the refusal sweep must find every refused request handled
# (tools/refusal-sweep.py).
check_run() {  # label, name, command..., record file
  local label=$1 name=$2; shift 2
  local record=${*: -1}; set -- "${@:1:$#-1}"
  local out rc
  out=$(limited "$@" </dev/null 2>&1); rc=$?
  if [ $rc -eq 0 ]; then
    echo "1 0 0 $label $name" >"$record.counts"
  else
    { echo "$name ($label, status $rc):"; timed_out $rc "$label $name"; echo "$out" | tail -60; } >"$record.out"
    echo "0 1 $rc $label $name" >"$record.counts"
  fi
}
# Waits for the runs started, adds up their counts and prints the output of
# those that failed.
collect_runs() {
  wait
  local i p f rc name
  for ((i = 1; i <= runs; i++)); do
    read -r p f rc name <"$work/$i.counts" || { p=0; f=1; rc=1; name="run $i (no record)"; }
    passed=$((passed + p)); failed=$((failed + f))
    if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then
      bad_runs+=("$name")
      [ -f "$work/$i.out" ] && cat "$work/$i.out"
    fi
  done
  rm -f "$work"/*; runs=0
}
# Starts the Kel scripts of tests/scripts (and view/) with a configuration's
# kel, and the guide's examples in the release pass.
start_scripts() {  # label, config, env...
  local label=$1 config=$2; shift 2
  local kel scripts
  kel=$(cd "$build/$config" 2>/dev/null && pwd)/kel
  scripts=$(cd "$(dirname "$0")/../tests/scripts" && pwd)
  [ -x "$kel" ] || return 0
  for s in "$scripts"/*.kel "$scripts"/view/*.kel; do
    [ -f "$s" ] || continue
    start_run script_run "$label" "$kel" "$s" "$@"
  done
  # The guide's examples check what a user reads, not the runtime's
  # soundness: the release pass is enough.
  if [ "$label" = release ]; then
    start_run check_run "$label" guide env "$@" python3 "$(dirname "$0")/check-guide.py" "$kel"
    start_run check_run "$label" reference python3 "$(dirname "$0")/gen-reference.py" "$kel" --check
    start_run check_run "$label" word-homes python3 "$(dirname "$0")/gen-word-homes.py" "$kel" --check
    start_run check_run "$label" install "$(dirname "$0")/test-install.sh" "$kel"
    # Every allocation request of the refusal workloads refused in turn
    # (internals/build-and-test.md, "The refusal sweep").
    start_run check_run "$label" refusal-sweep python3 "$(dirname "$0")/refusal-sweep.py" "$kel"
  fi
  return 0
}
run_pass() {  # label, config, test flags, env...
  local label=$1 config=$2 flags=$3; shift 3
  local found=0
  for t in "$build/$config"/test-*; do
    [ -x "$t" ] || continue
    found=$((found + 1))
    start_run program_run "$label" "$t" "$flags" "$@"
  done
  start_scripts "$label" "$config" "$@"
  collect_runs
  if [ $found -eq 0 ]; then
    echo "no test program in $build/$config for the $label pass"
    bad_runs+=("$label (no test program)")
  fi
}
# Random programs (tests/smoke/random-programs.kel) run by a pass's kel with a
# fixed seed and count; by hand any seed and count:
#   kel tests/smoke/random-programs.kel SEED COUNT
run_smoke() {  # label, config, seed, count, env...
  local label=$1 config=$2 smoke_seed=$3 count=$4; shift 4
  local kel dir out rc
  kel=$(cd "$build/$config" 2>/dev/null && pwd)/kel
  dir=$(cd "$(dirname "$0")/../tests/smoke" && pwd)
  [ -x "$kel" ] || return
  out=$(cd "$dir" && limited env "$@" "$kel" random-programs.kel "$smoke_seed" "$count" </dev/null 2>&1); rc=$?
  if [ $rc -eq 0 ] && grep -qx "seed $smoke_seed count $count done" <<<"$out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    bad_runs+=("$label random-programs $smoke_seed $count")
    echo "random programs, seed $smoke_seed, count $count ($label, status $rc):"
    echo "$out" | tail -20
  fi
}
# The random programs' outcomes (random-programs.kel SEED COUNT outcomes)
# with compiled plans and with KEL_PLANS=0 (the walker alone) must be the
# same, line for line; the first lines that differ are shown.
compare_plans() {  # config, seed, count
  local config=$1 smoke_seed=$2 count=$3
  local kel dir on off rc_on rc_off
  kel=$(cd "$build/$config" 2>/dev/null && pwd)/kel
  dir=$(cd "$(dirname "$0")/../tests/smoke" && pwd)
  [ -x "$kel" ] || return
  on=$(cd "$dir" && limited "$kel" random-programs.kel "$smoke_seed" "$count" outcomes </dev/null 2>&1); rc_on=$?
  off=$(cd "$dir" && limited env KEL_PLANS=0 "$kel" random-programs.kel "$smoke_seed" "$count" outcomes </dev/null 2>&1); rc_off=$?
  on=$(sed -n '/^outcomes of seed/,$p' <<<"$on"); off=$(sed -n '/^outcomes of seed/,$p' <<<"$off")
  if [ $rc_on -eq 0 ] && [ $rc_off -eq 0 ] && [ -n "$on" ] && [ "$on" = "$off" ] &&
    [ "$(tail -1 <<<"$on")" = "seed $smoke_seed count $count done" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    bad_runs+=("plans-vs-walker random-programs $smoke_seed $count")
    echo "random programs with plans and without, seed $smoke_seed, count $count (status $rc_on and $rc_off):"
    diff <(echo "$on") <(echo "$off") | head -20
  fi
}
run_pass release Release "--gtest_shuffle --gtest_repeat=2 --gtest_random_seed=$seed"
# Seed 1, 20000 programs: about two seconds per run.
compare_plans Release 1 20000
# The sanitizer pass checks for leaks too: memory still allocated and no
# longer reachable when a program or script ends fails it. The sanitizer and
# GC-stress passes run with the code verifier on (KEL_VERIFY_CODE=1): every
# block run is snapshotted and checked when it runs again, so a writer into
# code that misses the code barrier ends the run. It costs no measurable time
# next to what those passes cost already; the release pass keeps it off, so
# the runtime is tested as it ships too.
san_env=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 KEL_VERIFY_CODE=1)
run_pass sanitize Sanitize "" "${san_env[@]}"
# Seed 1, 5000 programs: some seconds under the sanitizers.
run_smoke sanitize Sanitize 1 5000 "${san_env[@]}"
run_pass gc-stress Release "" KEL_GC_STRESS=1 KEL_VERIFY_CODE=1
# The scripts again under GC stress with compiled plans off (KEL_PLANS=0), so
# that the walker's own paths, which plans take over from it in the passes
# above, are stressed too.
start_scripts gc-stress-walker Release KEL_GC_STRESS=1 KEL_VERIFY_CODE=1 KEL_PLANS=0
# Beside them, the scripts with the intrinsics off (KEL_INTRINSICS=0): the
# library's Kel bodies, which the intrinsics' C++ must match, give every
# script its expected output too.
start_scripts intrinsics-off Release KEL_INTRINSICS=0
collect_runs
echo "release pass shuffled with seed $seed (replay: KEL_TEST_SEED=$seed $0 $build)"
[ $((passed + failed)) -eq 0 ] && bad_runs+=("no test ran")
echo "tests: $passed passed, $failed failed${bad_runs:+ (failing runs: ${bad_runs[*]})}"
[ $failed -eq 0 ] && [ ${#bad_runs[@]} -eq 0 ]
