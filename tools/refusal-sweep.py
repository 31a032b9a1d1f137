#!/usr/bin/env python3
"""The refusal sweep: runs each workload of tests/refusals with one allocation
refused, for every request of each allocator the workload makes while armed
(every request of a stretch of up to --every requests, and a stride over a
longer one), and checks that kel handles each refusal as the language says:
status 0, every line what the run with nothing refused printed, but that a
step may answer "no-memory" (a caught internal/no-memory), and every value
the workload proves whole after it whole. The seam is
runtime/core/refusal-seam.h (series, nodes, cxx) and the preloaded shim
tests/refusals/refuse-c-heap.c (c); a run meant to refuse must show the
seam's sign that it did ("@@REFUSED <allocator> <n> 1@@" on standard error).

    refusal-sweep.py KEL [--only WORKLOAD] [--allocators series,nodes,cxx,c]
                         [--every N] [--per-stretch N] [--jobs N] [--verbose]
    refusal-sweep.py KEL --only WORKLOAD --repeat ALLOCATOR:N

KEL's directory holds refuse-c-heap.so (the Release build). Each failing
step is printed with the command that repeats its first failing run.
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
REFUSED = re.compile(r"^@@REFUSED (\S+) (\d+) (\d+)@@$")
MARKERS = ("@@ARM@@", "@@DISARM@@")
# A run that outlives this is a hang: it fails.
RUN_LIMIT = 120
# The first requests of a long stretch are all refused, whatever the stride:
# a step's first use of a library builds its tables there (libcrypto's
# default context builds every digest at the first fetch, and a block
# refused at its fifth request left that context without them).
FIRST_REQUESTS = 16
# The lines of standard output and of standard error a failure shows.
TAIL = 6

# The (workload, allocator) pairs whose armed steps cannot make a request of
# that allocator, and why; every other pair must count at least one, or its
# seam is taken to count nothing. A pair listed here that counts fails too:
# the list is out of date.
COUNTS_NOTHING = {}


class Run:
    """One run of a workload: its status, the lines of standard output
    (the markers taken out; `steps` holds the step line printed after each
    armed stretch), the seam's counts and sign of a refusal, and the rest of
    standard error."""

    def __init__(self, status, out, err, allocator):
        self.status = status
        self.lines, self.steps = [], []
        after_disarm = False
        for l in out.splitlines():
            if l == "@@DISARM@@":
                after_disarm = True
            elif l != "@@ARM@@":
                if after_disarm:
                    self.steps.append(l.split(": ", 1)[0])
                    after_disarm = False
                self.lines.append(l)
        self.counts, self.refused, self.rest = None, None, []
        for l in err.splitlines():
            m, r = COUNTED.match(l), REFUSED.match(l)
            if m and m.group(1) == allocator:
                self.counts = [int(x) for x in m.group(2).split()]
            elif r and r.group(1) == allocator:
                self.refused = (int(r.group(2)), int(r.group(3)))
            else:
                self.rest.append(l)

    def tails(self, differs=None):
        """The end of standard output (or its lines up to the one that
        differs) and of standard error."""
        end = len(self.lines) if differs is None else differs + 1
        shown = [f"out| {l}" for l in self.lines[max(0, end - TAIL):end]]
        return shown + [f"err| {l}" for l in self.rest[-TAIL:]]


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
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace")
        err, status = f"(stopped after {RUN_LIMIT} s)", -1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return Run(status, out, err, allocator)


def steps_to_refuse(counts, every, per_stretch):
    """The request numbers to refuse: every one of a stretch of up to
    `every` requests, else its first FIRST_REQUESTS, its last few and a
    stride of per_stretch over the rest."""
    chosen, base = [], 0
    for c in counts:
        if c <= max(every, per_stretch, FIRST_REQUESTS):
            chosen += range(base + 1, base + c + 1)
        else:
            head, tail = max(per_stretch // 4, FIRST_REQUESTS), per_stretch // 8
            picks = set(range(1, head + 1)) | set(range(c - tail + 1, c + 1))
            middle = per_stretch - per_stretch // 4 - tail
            for i in range(middle):
                picks.add(head + 1 + (c - head - tail) * i // middle)
            chosen += sorted(base + p for p in picks)
        base += c
    return chosen


def stretch_of(counts, n):
    """The armed stretch (0-based) that request n fell in."""
    base = 0
    for i, c in enumerate(counts):
        if n <= base + c:
            return i
        base += c
    return None


def judge(want, got):
    """Why a refused run's output is wrong and the index of the line that
    differs, or None."""
    for i, (w, g) in enumerate(zip(want, got)):
        if g == w:
            continue
        name = w.split(": ", 1)[0]
        if ": " in w and g == name + ": no-memory":
            continue
        return f"printed {g[:120]!r} where the unrefused run printed {w[:120]!r}", i
    if len(got) != len(want):
        return f"{len(got)} lines where the unrefused run printed {len(want)}", None
    return None


def verdict(run, allocator, n, want):
    """Why a run meant to refuse request n failed, and the lines it showed
    that tell; None when it passed."""
    if run.status != 0:
        return f"status {run.status}", run.tails()
    wrong = judge(want, run.lines)
    if wrong:
        return wrong[0], run.tails(wrong[1])
    if run.rest:
        return "standard error: " + run.rest[0][:160], run.tails()
    if run.counts is None:
        return f"no @@COUNTED {allocator}@@ line: the seam did not report", run.tails()
    if run.refused != (n, 1):
        if run.refused:
            return (f"the seam says it refused {run.refused[1]} request(s) from {run.refused[0]} on, "
                    f"not request {n} alone"), []
        made = sum(run.counts)
        if made < n:
            return f"nothing refused: the run made {made} requests while armed, fewer than {n}", []
        return (f"nothing refused: request {n} was counted ({made} in all) but no "
                f"@@REFUSED {allocator} {n} 1@@ line shows it refused"), []
    return None


def spans(numbers):
    """1 2 3 7 9 10 as '1-3 7 9-10'."""
    out, start, prev = [], None, None
    for k in numbers:
        if prev is not None and k == prev + 1:
            prev = k
            continue
        if start is not None:
            out.append(f"{start}" if start == prev else f"{start}-{prev}")
        start = prev = k
    if start is not None:
        out.append(f"{start}" if start == prev else f"{start}-{prev}")
    return " ".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kel")
    ap.add_argument("--only")
    ap.add_argument("--allocators", default=",".join(ALLOCATORS))
    ap.add_argument("--every", type=int, default=64,
                    help="every request of a stretch of up to this many is refused")
    ap.add_argument("--per-stretch", type=int, default=16,
                    help="requests refused in a longer stretch (its first and last few, a stride between)")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", os.cpu_count() or 2)))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--repeat", metavar="ALLOCATOR:N",
                    help="one run of the workload given by --only with that request refused, its output shown")
    ap.add_argument("--show", type=int, default=40,
                    help="failing steps shown with their output; the rest get a line each")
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
        run = run_kel(kel, shim, workloads[0], a, int(n), scratch_root)
        shutil.rmtree(scratch_root, ignore_errors=True)
        print("\n".join(run.lines + run.rest))
        where = stretch_of(run.counts or [], int(n))
        step = run.steps[where] if where is not None and where < len(run.steps) else None
        print(f"status {run.status}, counts {run.counts}, refused {run.refused}, step {step!r}")
        return 0
    failures, runs, covered = [], 0, set()
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            # First the counting runs: nothing refused.
            counting = {(w, a): pool.submit(run_kel, kel, shim, w, a, 0, scratch_root)
                        for w in workloads for a in allocators}
            plans = []
            for (w, a), fut in counting.items():
                run = fut.result()
                runs += 1
                wl = os.path.basename(w)
                bad = [l for l in run.lines if " BROKEN" in l or l.endswith(": no-memory") or ": error " in l]
                if run.status != 0 or run.counts is None or bad or run.rest or run.refused:
                    failures.append((wl, a, "(unrefused)", 0,
                                     f"the unrefused run: status {run.status}, counts {run.counts}",
                                     bad[:5] + run.tails()))
                    continue
                excuse = COUNTS_NOTHING.get((wl, a))
                if sum(run.counts) and excuse:
                    failures.append((wl, a, "(counting)", 0, f"counted {sum(run.counts)} requests, but the "
                                     f"sweep lists it as counting none ({excuse}): take it off COUNTS_NOTHING", []))
                elif not sum(run.counts) and not excuse:
                    failures.append((wl, a, "(counting)", 0, f"no armed step made a request of {a}: its seam "
                                     "counts nothing here (or list the pair in COUNTS_NOTHING, with the reason)", []))
                if sum(run.counts):
                    covered.add(a)
                plans += [(w, a, n, run) for n in steps_to_refuse(run.counts, args.every, args.per_stretch)]
                if args.verbose:
                    print(f"{wl} {a}: stretches {run.counts}")
            futures = {pool.submit(run_kel, kel, shim, w, a, n, scratch_root): (w, a, n, unrefused)
                       for (w, a, n, unrefused) in plans}
            for fut in concurrent.futures.as_completed(futures):
                w, a, n, unrefused = futures[fut]
                run = fut.result()
                runs += 1
                failed = verdict(run, a, n, unrefused.lines)
                if failed:
                    where = stretch_of(unrefused.counts, n)
                    step = unrefused.steps[where] if where < len(unrefused.steps) else f"stretch {where + 1}"
                    failures.append((os.path.basename(w), a, step, n) + failed)
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)
    # Every failing step: its first failing request, with what that run
    # showed, and how many more failed.
    groups = {}
    for f in sorted(failures, key=lambda f: (f[0], f[1], f[3])):
        groups.setdefault(f[:3], []).append(f)
    for i, ((wl, a, step), fs) in enumerate(sorted(groups.items(), key=lambda g: (g[0][0], g[0][1], g[1][0][3]))):
        _, _, _, n, why, detail = fs[0]
        if n == 0:
            print(f"FAILED {wl} {a}: {why}")
            for l in detail:
                print(f"    {l}")
            continue
        more = f" ({len(fs)} failing requests: {spans([f[3] for f in fs])})" if len(fs) > 1 else ""
        print(f"FAILED {wl} {a} step {step!r} refusing request {n}{more}: {why}")
        if i < args.show:
            # Its other requests' complaints, one of each kind.
            kinds = {re.sub(r"\d+", "#", why)}
            for f in fs[1:]:
                kind = re.sub(r"\d+", "#", f[4])
                if kind not in kinds and len(kinds) < 4:
                    kinds.add(kind)
                    print(f"    also, refusing request {f[3]}: {f[4]}")
            for l in detail:
                print(f"    {l}")
        print(f"    repeat: {sys.argv[0]} {args.kel} --only {wl[:-4]} --repeat {a}:{n}")
    if len(groups) > args.show:
        print(f"({len(groups)} failing steps; the output of the first {args.show} shown)")
    print(f"refusal sweep: {runs} runs of {len(workloads)} workloads over {len(covered)} allocators "
          f"({', '.join(a for a in allocators if a in covered)}), {len(failures)} failed "
          f"in {len(groups)} steps")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
