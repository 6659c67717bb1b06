#!/usr/bin/env python3
"""Benchmark of velcheck on prefixes from 10^3 to 10^6 events: dining
philosophers (deadlocks), the token ring, the distributed mutual exclusion
family (deadlock-free, many cut-offs) and readers/writers under McMillan's
order (rw6 -> rw8, about 10^4 -> 10^6 events, nearly all of them cut-offs).

    python3 bench/velcheck_bench.py [--bin build/bin] [--baseline OLD/bin]
                                    [--families phil,ring,dme] [--sizes 5,6]
                                    [--prefixes DIR] [--mci A.mci,B.mci]
                                    [--repeat 3] [--timeout 1800] [--erv]

Per prefix it prints the events and cut-offs, the median processor time
(user plus system), the peak memory, microseconds and bytes per event, and
the solver's truth assignments per event (the search the program makes,
from velcheck -v).  A second line per prefix shows the search's steps: the
atoms picked (each lookahead test picks one, and so does each choice), the
choice points, the wrong choices and the truth assignments, with the
solver's time (velcheck's "Duration") per truth assignment and per picked
atom; a time per truth assignment that stays flat as the prefixes grow says
that each step costs the same, whatever the number of steps.  With --baseline the velcheck of another build runs on the
same files, its output (times masked) must be the same, and the ratio of the
two times is printed.  Prefixes are made with the trelmik of --bin (-c -t)
(with --erv: -@ -c, the ERV order) unless --prefixes names a directory
holding them (phil3334.mci, ...);
--mci adds prefix files of any origin (the classic nets).
Not part of the tests.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import mci_sizes, timed  # noqa: E402
from nets import dme, philosophers, token_ring  # noqa: E402
from classic import readers_writers  # noqa: E402

# family: generator, sizes, trelmik's options
FAMILIES = {
    "phil": (philosophers, [334, 3334, 33334, 333334], ["-c", "-t"]),
    "ring": (token_ring, [334, 3334, 33334, 333334], ["-c", "-t"]),
    "dme": (dme, [5, 6, 7, 8, 9], ["-c", "-t"]),
    "rw": (readers_writers, [6, 7, 8], ["-c"]),
}

TIMES = re.compile(rb"^(Time needed:|Duration:).*$", re.M)


def counter(out, name):
    m = re.search(rb"Number of " + name + rb": (-?\d+)", out)
    return int(m.group(1)) if m else None


def truth_assignments(out):
    return counter(out, b"truth assignments")


def steps(out):
    """The search's steps and the solver's time per step, from velcheck -v."""
    picked, choices, wrong, ta = (counter(out, n) for n in (
        b"picked atoms", b"choice points", b"wrong choices", b"truth assignments"))
    m = re.search(rb"Duration: (\d+)\.(\d+)", out)
    if None in (picked, choices, wrong, ta) or not m:
        return "   steps: -"
    solve = int(m.group(1)) + int(m.group(2)) / 1000.0
    return "   steps: %d picked, %d choice points, %d wrong, %d truth assignments; solver %.3f s, " \
        "%.0f ns per assignment, %.1f us per picked atom" % (
            picked, choices, wrong, ta, solve, 1e9 * solve / max(ta, 1), 1e6 * solve / max(picked, 1))


def run(prog, mci, cwd, repeat, timeout):
    """Median CPU seconds, peak KiB and the output of velcheck -v, or None."""
    cpu = []
    wall, peak, code, out = timed([prog, "-v", mci], cwd, repeat, timeout, cpu)
    if wall is None or code != 0:
        return None
    cpu.sort()
    return cpu[len(cpu) // 2], peak, out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    ap.add_argument("--baseline", help="bin directory of another build whose velcheck runs on the same files")
    ap.add_argument("--families", default="phil,ring,dme")
    ap.add_argument("--sizes", help="sizes for every family named (default: the family's own list)")
    ap.add_argument("--prefixes", help="directory with the prefixes (made with trelmik when absent)")
    ap.add_argument("--mci", default="", help="further prefix files, comma-separated")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=1800)
    ap.add_argument("--erv", action="store_true", help="unfold with trelmik -@ -c (ERV order)")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    velcheck = os.path.join(bindir, "velcheck")
    trelmik = os.path.join(bindir, "trelmik")
    old = os.path.join(os.path.abspath(args.baseline), "velcheck") if args.baseline else None
    if not os.access(velcheck, os.X_OK):
        sys.exit("velcheck_bench: velcheck not built in %s" % bindir)

    print("%-12s %9s %8s %9s %9s %9s %8s %10s%s" % (
        "prefix", "events", "cut-offs", "CPU s", "peak MiB", "us/event", "B/event", "assign/ev",
        "   old CPU s  old MiB  new/old" if old else ""))
    with tempfile.TemporaryDirectory() as tmp:
        def measure(base, mci):
            sizes_ = mci_sizes(mci)
            if not sizes_:
                print("%-12s   no prefix" % base)
                return
            _, events, cutoffs = sizes_
            new = run(velcheck, mci, tmp, args.repeat, args.timeout)
            if new is None:
                print("%-12s %9d %8d   velcheck failed or timed out" % (base, events, cutoffs))
                return
            cpu, peak, out = new
            ta = truth_assignments(out)
            line = "%-12s %9d %8d %9.3f %9.1f %9.2f %8.0f %10s" % (
                base, events, cutoffs, cpu, peak / 1024.0, 1e6 * cpu / events, 1024.0 * peak / events,
                "%.1f" % (ta / events) if ta is not None else "-")
            if old:
                ref = run(old, mci, tmp, args.repeat, args.timeout)
                if ref is None:
                    line += "   baseline failed or timed out"
                else:
                    same = TIMES.sub(b"", ref[2]) == TIMES.sub(b"", out)
                    line += " %11.3f %8.1f %8.3f%s" % (ref[0], ref[1] / 1024.0, cpu / ref[0] if ref[0] else 0,
                                                       "" if same else "  OUTPUT DIFFERS")
            print(line)
            print(steps(out), flush=True)

        for fam in [f for f in args.families.split(",") if f]:
            gen, sizes, options = FAMILIES[fam]
            if args.sizes:
                sizes = [int(x) for x in args.sizes.split(",")]
            for n in sizes:
                base = "%s%d" % (fam, n)
                mci = os.path.join(args.prefixes, base + ".mci") if args.prefixes else None
                if not mci or not os.path.exists(mci):
                    if not os.access(trelmik, os.X_OK):
                        continue
                    net = os.path.join(tmp, base + ".ll_net")
                    with open(net, "w") as f:
                        f.write(gen(n))
                    opts = ["-@", "-c"] if args.erv else options
                    subprocess.run([trelmik] + opts + ["-m=" + base, net], cwd=tmp,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=args.timeout)
                    mci = os.path.join(tmp, base + ".mci")
                measure(base, mci)
                if not args.prefixes:
                    for ext in (".mci", ".ll_net"):
                        try:
                            os.remove(os.path.join(tmp, base + ext))
                        except OSError:
                            pass
        for mci in [m for m in args.mci.split(",") if m]:
            measure(os.path.splitext(os.path.basename(mci))[0], os.path.abspath(mci))


if __name__ == "__main__":
    main()
