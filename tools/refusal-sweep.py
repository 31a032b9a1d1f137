#!/usr/bin/env python3
"""The refusal sweep: runs each workload of tests/refusals with one allocation
refused, for every request of each allocator the workload makes while armed
(or a stride over a stretch with many), and checks that kel handles each
refusal as the language says: status 0, every line what the run with nothing
refused printed, but that a step may answer "no-memory" (a caught
internal/no-memory), and every value the workload proves whole after it
whole. The seam is runtime/core/refusal-seam.h (series, nodes, cxx) and the
preloaded shim tests/refusals/refuse-c-heap.c (c).

    refusal-sweep.py KEL [--only WORKLOAD] [--allocators series,nodes,cxx,c]
                         [--per-stretch N] [--jobs N] [--verbose]

KEL's directory holds refuse-c-heap.so (the Release build). A failing run
is printed with the command that repeats it.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

ALLOCATORS = ["series", "nodes", "cxx", "c"]
COUNTED = re.compile(r"^@@COUNTED (\S+)((?: \d+)*)@@$")
MARKERS = ("@@ARM@@", "@@DISARM@@")
# A run that outlives this is a hang: it fails.
RUN_LIMIT = 120


def run_kel(kel, shim, workload, allocator, n, scratch_root):
    env = dict(os.environ)
    env["KEL_REFUSE"] = f"{allocator}:{n}"
    if allocator == "c":
        env["LD_PRELOAD"] = shim
    scratch = tempfile.mkdtemp(dir=scratch_root)
    try:
        p = subprocess.run([kel, workload, scratch], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        out, err, status = p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired:
        out, err, status = "", f"(stopped after {RUN_LIMIT} s)", -1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    lines = [l for l in out.splitlines() if l not in MARKERS]
    counts, rest = None, []
    for l in err.splitlines():
        m = COUNTED.match(l)
        if m and m.group(1) == allocator:
            counts = [int(x) for x in m.group(2).split()]
        else:
            rest.append(l)
    return status, lines, counts, rest


def steps_to_refuse(counts, per_stretch):
    """The request numbers to refuse: every one of a stretch of up to
    per_stretch requests, else its first and last few and a stride over the
    rest."""
    chosen, base = [], 0
    for c in counts:
        if c <= per_stretch:
            chosen += range(base + 1, base + c + 1)
        else:
            head, tail = per_stretch // 4, per_stretch // 8
            picks = set(range(1, head + 1)) | set(range(c - tail + 1, c + 1))
            middle = per_stretch - len(picks)
            for i in range(middle):
                picks.add(head + 1 + (c - head - tail) * i // middle)
            chosen += sorted(base + p for p in picks)
        base += c
    return chosen


def judge(want, got):
    """Why a refused run's output is wrong, or None."""
    if len(got) != len(want):
        return f"{len(got)} lines where the unrefused run printed {len(want)}"
    for w, g in zip(want, got):
        if g == w:
            continue
        name = w.split(": ", 1)[0]
        if ": " in w and g == name + ": no-memory":
            continue
        return f"printed {g[:120]!r} where the unrefused run printed {w[:120]!r}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kel")
    ap.add_argument("--only")
    ap.add_argument("--allocators", default=",".join(ALLOCATORS))
    ap.add_argument("--per-stretch", type=int, default=16)
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", os.cpu_count() or 2)))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--repeat", metavar="ALLOCATOR:N",
                    help="one run of the workload given by --only with that request refused, its output shown")
    ap.add_argument("--show", type=int, default=40, help="failures shown, one of each kind")
    args = ap.parse_args()
    kel = os.path.abspath(args.kel)
    shim = os.path.join(os.path.dirname(kel), "refuse-c-heap.so")
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "refusals")
    workloads = sorted(os.path.join(os.path.abspath(here), f) for f in os.listdir(here) if f.endswith(".kel"))
    if args.only:
        workloads = [w for w in workloads if os.path.basename(w).startswith(args.only)]
    allocators = args.allocators.split(",")
    if "c" in allocators and not os.path.exists(shim):
        print(f"no {shim}: build the Release configuration")
        return 1
    scratch_root = tempfile.mkdtemp(prefix="refusal-sweep-")
    if args.repeat:
        # The same scratch path length as the sweep's runs: a workload's
        # requests can depend on it.
        a, n = args.repeat.split(":")
        status, lines, counts, rest = run_kel(kel, shim, workloads[0], a, int(n), scratch_root)
        shutil.rmtree(scratch_root, ignore_errors=True)
        print("\n".join(lines + rest))
        print(f"status {status}, counts {counts}")
        return 0
    failures, runs, covered = [], 0, set()
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            # First the counting runs: nothing refused.
            counting = {(w, a): pool.submit(run_kel, kel, shim, w, a, 0, scratch_root)
                        for w in workloads for a in allocators}
            plans = []
            for (w, a), fut in counting.items():
                status, lines, counts, rest = fut.result()
                runs += 1
                name = f"{os.path.basename(w)} {a}"
                bad = [l for l in lines if " BROKEN" in l or l.endswith(": no-memory") or ": error " in l]
                if status != 0 or counts is None or bad or rest:
                    failures.append((name, 0, f"the unrefused run: status {status}, counts {counts}",
                                     lines[-5:] + bad[:5] + rest[-5:]))
                    continue
                if sum(counts):
                    covered.add(a)
                plans += [(w, a, n, lines) for n in steps_to_refuse(counts, args.per_stretch)]
                if args.verbose:
                    print(f"{name}: stretches {counts}")
            futures = {pool.submit(run_kel, kel, shim, w, a, n, scratch_root): (w, a, n, want)
                       for (w, a, n, want) in plans}
            for fut in concurrent.futures.as_completed(futures):
                w, a, n, want = futures[fut]
                status, lines, _, rest = fut.result()
                runs += 1
                why = f"status {status}" if status != 0 else (judge(want, lines) or ("standard error: " + rest[0] if rest else None))
                if why:
                    failures.append((f"{os.path.basename(w)} {a}", n, why, rest[-6:]))
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)
    failures.sort(key=lambda f: (f[0], f[1]))
    # One failure of each kind: the same workload, allocator and complaint.
    shown, kinds = [], set()
    for f in failures:
        kind = (f[0], re.sub(r"\d+", "#", f[2])[:60])
        if kind not in kinds:
            kinds.add(kind)
            shown.append(f)
    for name, n, why, detail in shown[:args.show]:
        wl, a = name.split()
        print(f"FAILED {name} refusing request {n}: {why}")
        for l in detail:
            print(f"    {l}")
        print(f"    repeat: {sys.argv[0]} {args.kel} --only {wl[:-4]} --repeat {a}:{n}")
    if len(shown) > args.show:
        print(f"... and {len(shown) - args.show} more kinds")
    # A seam that counts nothing would let every run pass.
    for a in allocators:
        if a not in covered:
            print(f"FAILED: no workload made a request of {a} while armed: its seam counts nothing")
            failures.append((a, 0, "nothing counted", []))
    print(f"refusal sweep: {runs} runs of {len(workloads)} workloads over {len(covered)} allocators "
          f"({', '.join(a for a in allocators if a in covered)}), {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
