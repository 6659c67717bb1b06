#!/usr/bin/env python3
"""The deadlock checkers on nets made of a core that never dies and N
independent parts beside it: dlbacktrack, velcheck, vorga and vorga -d
(which reads the net for terminal places; these nets have none, so it warns
and checks the same question) on McMillan's and on the ERV prefix.

    python3 bench/independent_bench.py [--bin build/bin] [--baseline OLD/bin]
        [--parts 10,20,40,80,160] [--core ring|FILE] [--loops mcmillan,erv]
        [--checkers dlbacktrack,velcheck,vorga,vorga-d] [--net FILE ...]
        [--repeat 3] [--timeout 300] [--keep DIR]

A part is one marked place with either a choice between two moves (two of
every three parts) or one move; the parts share nothing with the core or
with each other, so the net's reachable markings are the product of theirs
and the core's.  The core is a token ring of three stations (deadlock-free),
or the places and transitions of a net file whose names do not begin with
"q" (--core FILE; e.g. the core of ../shared/nets/independent81.ll_net).
--net adds whole net files (e.g. independent81.ll_net itself).

Each line shows the net, the prefix (events, cut-offs), the checker, the
processor seconds (user and system, median of --repeat runs; a run of more
than a minute is not repeated), the peak memory, microseconds per event and
the verdict.  With --baseline the checkers of another build run too and
their answers are compared with the new build's: standard output with its
times masked, the exit code and the result file.  Not part of the tests.
"""
import argparse
import os
import re
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import mci_sizes  # noqa: E402
from checkers_scale import TIMES, run, verdict  # noqa: E402


def verdict_of(got):
    """The verdict in words; a nonzero exit code (vorga -d warns that these
    nets have no terminal places) is added to it."""
    code, out, written = got
    text = verdict((0, out, written))
    return text if code == 0 else "%s (exit %d)" % (text, code)
from nets import vos  # noqa: E402

CHECKERS = ("dlbacktrack", "velcheck", "vorga", "vorga-d")
LOOPS = {"mcmillan": ["-c"], "erv": ["-@", "-c"]}


def ring_core():
    """A token ring of three stations: (places, transitions, marking)."""
    places, trans, m = [], [], {"token0"}
    for i in range(3):
        places += ["token%d" % i, "idle%d" % i, "crit%d" % i]
        m.add("idle%d" % i)
    for i in range(3):
        j = (i + 1) % 3
        trans.append(("enter%d" % i, ["token%d" % i, "idle%d" % i], ["crit%d" % i]))
        trans.append(("leave%d" % i, ["crit%d" % i], ["token%d" % i, "idle%d" % i]))
        trans.append(("pass%d" % i, ["token%d" % i], ["token%d" % j]))
    return places, trans, m


def read_vos(path):
    """Places, transitions (name, pre, post) and marking of a VOS net with
    quoted names (the format nets.vos writes)."""
    with open(path) as f:
        lines = [ln.strip() for ln in f]
    section, places, marked, trans, pre, post = None, {}, set(), {}, {}, {}
    for ln in lines:
        if ln in ("PL", "TR", "TP", "PT", "TX", "RA", "RD", "PI"):
            section = ln
            continue
        if section == "PL":
            m = re.match(r'(\d+)"([^"]*)"(.*)', ln)
            if m:
                places[int(m.group(1))] = m.group(2)
                if re.search(r"M[1-9]", m.group(3)):
                    marked.add(m.group(2))
        elif section == "TR":
            m = re.match(r'(\d+)"([^"]*)"', ln)
            if m:
                trans[int(m.group(1))] = m.group(2)
        elif section == "TP":
            m = re.match(r"(\d+)<(\d+)", ln)
            if m:
                post.setdefault(int(m.group(1)), []).append(places[int(m.group(2))])
        elif section == "PT":
            m = re.match(r"(\d+)>(\d+)", ln)
            if m:
                pre.setdefault(int(m.group(2)), []).append(places[int(m.group(1))])
    tl = [(trans[t], pre.get(t, []), post.get(t, [])) for t in sorted(trans)]
    return [places[p] for p in sorted(places)], tl, marked


def file_core(path):
    places, trans, marked = read_vos(path)
    keep = [p for p in places if not p.startswith("q")]
    kept = set(keep)
    tl = [t for t in trans if not t[0].startswith("q") and set(t[1]) <= kept and set(t[2]) <= kept]
    return keep, tl, marked & kept


def with_parts(core, n):
    """The core and n independent parts: part i has the marked place qi_a;
    two of every three parts choose between qi_a -> qi_b and qi_a -> qi_c,
    the others have the single move qi_a -> qi_b."""
    places, trans, marked = list(core[0]), list(core[1]), set(core[2])
    for i in range(n):
        a, b, c = "q%d_a" % i, "q%d_b" % i, "q%d_c" % i
        marked.add(a)
        if i % 3 != 2:
            places += [a, b, c]
            trans += [("q%d_t" % i, [a], [b]), ("q%d_u" % i, [a], [c])]
        else:
            places += [a, b]
            trans.append(("q%d_t" % i, [a], [b]))
    return vos(places, trans, marked)


def command(checker, progs, mci, net, result):
    if checker == "vorga-d":
        return [progs["vorga"], "-d", net, mci, result]
    return [progs[checker], mci, result]


def answer(cmd, cwd, result, args):
    if os.path.exists(result):
        os.unlink(result)
    r = run(cmd, cwd, args.repeat, args.timeout)
    if r is None:
        return None
    cpu, peak, code, out = r
    written = None
    if os.path.exists(result):
        with open(result, "rb") as f:
            written = TIMES.sub(rb"\1 X", f.read())
        os.unlink(result)
    return statistics.median(cpu), peak, (code, TIMES.sub(rb"\1 X", out), written)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    ap.add_argument("--baseline", help="bin directory of another build, run beside and compared")
    ap.add_argument("--parts", default="10,20,40,80,160")
    ap.add_argument("--core", default="ring", help="ring, or a net file whose non-q places and transitions are the core")
    ap.add_argument("--net", action="append", default=[], help="a whole net file to check too")
    ap.add_argument("--loops", default="mcmillan,erv")
    ap.add_argument("--checkers", default=",".join(CHECKERS))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=300, help="seconds per run")
    ap.add_argument("--keep", help="directory to keep the nets and prefixes")
    args = ap.parse_args()

    bindir = os.path.abspath(args.bin)
    builds = [("new", {c: os.path.join(bindir, c) for c in CHECKERS[:3]})]
    if args.baseline:
        old = os.path.abspath(args.baseline)
        builds.insert(0, ("baseline", {c: os.path.join(old, c) for c in CHECKERS[:3]}))
    trelmik = os.path.join(bindir, "trelmik")
    if not os.access(trelmik, os.X_OK) and args.baseline:
        trelmik = os.path.join(os.path.abspath(args.baseline), "trelmik")
    core = ring_core() if args.core == "ring" else file_core(args.core)
    work = os.path.abspath(args.keep or tempfile.mkdtemp(prefix="independent_bench."))
    os.makedirs(work, exist_ok=True)

    nets = []  # (label, net file)
    for n in [int(x) for x in args.parts.split(",") if x]:
        path = os.path.join(work, "core%d.ll_net" % n)
        with open(path, "w") as f:
            f.write(with_parts(core, n))
        nets.append(("core+%d" % n, path))
    for path in args.net:
        nets.append((os.path.basename(path).replace(".ll_net", ""), os.path.abspath(path)))

    print("%-16s %-8s %7s %8s  %-11s %-8s %9s %8s %9s  %s" % (
        "net", "prefix", "events", "cut-offs", "checker", "build", "CPU s", "peak MB", "us/event", "answer"))
    result = os.path.join(work, "result.txt")
    for label, net in nets:
        for loop in [x for x in args.loops.split(",") if x]:
            base = os.path.join(work, "%s_%s" % (os.path.basename(net).replace(".ll_net", ""), loop))
            r = run([trelmik] + LOOPS[loop] + ["-m=" + base, net], work, 1, args.timeout)
            mci = base + ".mci"
            if r is None or not os.path.exists(mci):
                print("%-16s %-8s  no prefix" % (label, loop))
                continue
            _, events, cutoffs = mci_sizes(mci) or (0, 0, 0)
            for checker in [c for c in args.checkers.split(",") if c]:
                first = None
                for build, progs in builds:
                    got = answer(command(checker, progs, mci, net, result), work, result, args)
                    if got is None:
                        line = ("-", "-", "-", "timeout (%g s)" % args.timeout)
                        first = first or "timeout"
                    else:
                        cpu, peak, out = got
                        text = verdict_of(out)
                        if first is None:
                            first = out
                        elif first == "timeout":
                            text += ", the baseline timed out"
                        else:
                            text += ", same" if out == first else ", DIFFERENT from the baseline"
                        line = ("%.3f" % cpu, "%.1f" % (peak / 1024), "%.2f" % (1e6 * cpu / max(events, 1)), text)
                    print("%-16s %-8s %7d %8d  %-11s %-8s %9s %8s %9s  %s" % (
                        (label, loop, events, cutoffs, checker, build) + line))
                    sys.stdout.flush()


if __name__ == "__main__":
    main()
