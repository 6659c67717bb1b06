#!/usr/bin/env python3
"""dlbacktrack on prefixes with a growing share of cut-offs.

    python3 bench/cutoff_bench.py [--bin build-rel/bin] [--baseline OLD/bin]
        [--sizes 0,10,20,30,40] [--machines 9] [--seed 1] [--mcmillan]
        [--net FILE ...] [--repeat 3] [--timeout 600] [--keep DIR]

The family: a core of --machines state machines of four states each, every
one cycling through its states and joined to the others by synchronising
moves (drawn with --seed), as in a randomly built system of communicating
components.  Size n adds n moves that leave a machine where it was
(self-loops, alone or together with another machine): each occurrence of
such a move reaches a marking already reached, so the prefix grows mainly by
cut-offs, and the larger n the larger their share.  The prefix is the ERV
one (trelmik -@ -c), or McMillan's with --mcmillan; --net adds given nets
(VOS format) to the family.

Per prefix one line gives the events, the cut-offs and their share, the
processor time of dlbacktrack (median of --repeat runs; a run of more than
a minute is not repeated), microseconds per event and the peak memory.  With
--baseline, the dlbacktrack of another build runs on the same prefixes too,
its figures beside the first, and the answers are compared: standard output
with the time masked, exit code and result file.  Not part of the tests.
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import mci_sizes, timed  # noqa: E402
from nets import vos  # noqa: E402

STATES = 4
LONG_RUN = 60
TIME_LINE = re.compile(rb"Time needed:\s*[0-9.]+")


def core_net(machines, loops, seed):
    """The core of `machines` state machines with synchronising moves, and
    `loops` moves that leave their machines where they were."""
    rng = random.Random(seed)
    places, trans, marking = [], [], set()
    for m in range(machines):
        places += ["c%ds%d" % (m, s) for s in range(STATES)]
        marking.add("c%ds0" % m)
    for m in range(machines):   # every machine cycles through its states
        for s in range(STATES):
            trans.append(("c%dt%d" % (m, s), ["c%ds%d" % (m, s)], ["c%ds%d" % (m, (s + 1) % STATES)]))
    for i in range(2 * machines):   # synchronising moves between two machines
        a, b = rng.sample(range(machines), 2)
        sa, sb = rng.randrange(STATES), rng.randrange(STATES)
        ta, tb = rng.randrange(STATES), rng.randrange(STATES)
        trans.append(("s%d" % i, ["c%ds%d" % (a, sa), "c%ds%d" % (b, sb)],
                      ["c%ds%d" % (a, ta), "c%ds%d" % (b, tb)]))
    for i in range(loops):   # moves back to the same marking
        a = rng.randrange(machines)
        sa = rng.randrange(STATES)
        pre = ["c%ds%d" % (a, sa)]
        if i % 2:
            b = rng.choice([m for m in range(machines) if m != a])
            pre.append("c%ds%d" % (b, rng.randrange(STATES)))
        trans.append(("l%d" % i, pre, list(pre)))
    return vos(places, trans, marking)


def run_checker(binary, prefix, cwd, repeat, timeout):
    """Processor seconds (median), peak KiB and the answer of one checker."""
    cpu = []
    result = os.path.join(cwd, "result.txt")
    if os.path.exists(result):
        os.remove(result)
    wall, peak, code, out = timed([binary, prefix, result], cwd, 1, timeout, cpu)
    if wall is None:
        return None, None, None
    if cpu[0] < LONG_RUN:
        for _ in range(repeat - 1):
            timed([binary, prefix, result], cwd, 1, timeout, cpu)
    answer = (TIME_LINE.sub(b"Time needed: (masked)", out), code,
              open(result, "rb").read() if os.path.exists(result) else None)
    return statistics.median(cpu), peak, answer


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default="build-rel/bin")
    ap.add_argument("--baseline")
    ap.add_argument("--sizes", default="0,10,20,30,40")
    ap.add_argument("--machines", type=int, default=9)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--mcmillan", action="store_true")
    ap.add_argument("--net", action="append", default=[])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--keep")
    args = ap.parse_args()

    trelmik = os.path.abspath(os.path.join(args.bin, "trelmik"))
    new = os.path.abspath(os.path.join(args.bin, "dlbacktrack"))
    old = os.path.abspath(os.path.join(args.baseline, "dlbacktrack")) if args.baseline else None
    work = args.keep or tempfile.mkdtemp(prefix="cutoff_bench.")
    os.makedirs(work, exist_ok=True)

    nets = []
    for n in (int(x) for x in args.sizes.split(",") if x):
        name = "core%d_%d" % (args.machines, n)
        with open(os.path.join(work, name + ".ll_net"), "w") as f:
            f.write(core_net(args.machines, n, args.seed))
        nets.append(name)
    for path in args.net:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path) as src, open(os.path.join(work, name + ".ll_net"), "w") as f:
            f.write(src.read())
        nets.append(name)

    head = "%-16s %9s %9s %6s %9s %8s %9s" % ("net", "events", "cut-offs", "share", "time s", "us/ev", "peak MB")
    if old:
        head += " %9s %8s %9s  %s" % ("old s", "us/ev", "peak MB", "same")
    print(head)
    differ = 0
    for name in nets:
        prefix = os.path.join(work, name + ".mci")
        if not os.path.exists(prefix):
            flags = ["-c"] + ([] if args.mcmillan else ["-@"])
            subprocess.run([trelmik] + flags + ["-m=" + prefix, os.path.join(work, name + ".ll_net")],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=args.timeout, check=False)
        sizes = mci_sizes(prefix)
        if sizes is None:
            print("%-16s (no prefix)" % name)
            continue
        _, events, cutoffs = sizes
        line = "%-16s %9d %9d %5.1f%%" % (name, events, cutoffs, 100.0 * cutoffs / max(events, 1))
        answers = []
        for binary in [new] + ([old] if old else []):
            seconds, peak, answer = run_checker(binary, prefix, work, args.repeat, args.timeout)
            if seconds is None:
                line += " %9s %8s %9s" % ("timeout", "-", "-")
            else:
                line += " %9.3f %8.3f %9.1f" % (seconds, 1e6 * seconds / max(events, 1), peak / 1024.0)
            answers.append(answer)
        if old:
            same = answers[0] is not None and answers[0] == answers[1]
            differ += not same
            line += "  %s" % ("yes" if same else "NO")
        print(line, flush=True)
    if old:
        print("answers differ on %d prefixes" % differ)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
