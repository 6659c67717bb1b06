#!/usr/bin/env python3
"""Scaling of the prefix checkers: dlbacktrack, velcheck and vorga deciding
deadlock on the prefixes of dining philosophers, a token ring, distributed
mutual exclusion over a ring and readers and writers, from 10^3 to 10^6
events.

    python3 bench/checkers_scale.py [--bin build/bin] [--baseline OLD/bin]
        [--families philosophers,token_ring,dme,readers_writers]
        [--events 1e3,1e4,1e5,1e6] [--dme 5,6,7,8,9] [--rw 6,7,8]
        [--checkers dlbacktrack,velcheck,vorga]
        [--dlbacktrack PATH] [--velcheck PATH] [--vorga PATH]
        [--prefixes DIR] [--keep DIR] [--repeat 3] [--timeout 600]

Philosophers and the token ring have 3 events per philosopher or station, so
--events gives their sizes; the DME family grows about threefold per cell
(10^3 events at 5 cells, 10^4 at 7, 10^5 at 9 or 10), so --dme names its
cells.  Readers and writers (n readers, two writers, one shared resource)
grows about eightfold per reader (10^4 events at 6 readers, 10^5 at 7, 10^6
at 8), so --rw names its readers.  Every prefix is McMillan's (trelmik -c).  For every prefix and checker one line shows the events and cut-offs,
the processor time (user and system, median of --repeat runs; a run of more
than a minute is not repeated), the peak
memory, microseconds and kilobytes per event, and how both per-event figures
grew against the family's size nearest 10^4 events.

The checkers are taken from --bin unless a path is given for one of them
(--dlbacktrack etc.).  With --baseline, the checkers of another build run on
the same prefixes too, each line beside the first, and their answers are
compared: standard output with its times masked, exit code and result file.
Prefixes are made by trelmik (from --bin, else from --baseline) unless
--prefixes names a directory that has them (phil<n>.mci, ring<n>.mci,
dme<n>.mci); --keep keeps the ones made.  Not part of the tests.
"""
import argparse
import math
import os
import re
import resource
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import GNU_TIME, gnu_time_peak, mci_sizes, wait_or_kill  # noqa: E402
from classic import readers_writers  # noqa: E402
from nets import dme, philosophers, token_ring  # noqa: E402

CHECKERS = ("dlbacktrack", "velcheck", "vorga")
FAMILIES = {"philosophers": ("phil", philosophers), "token_ring": ("ring", token_ring), "dme": ("dme", dme),
            "readers_writers": ("rw", readers_writers)}

# Runs that take longer (processor seconds) are not repeated.
LONG_RUN = 60

# Times the checkers print about themselves.
TIMES = re.compile(rb"(Time needed:|generating:|solving:)\s*[0-9.]+")


def run(cmd, cwd, repeat, timeout, memory_mb=0):
    """Runs cmd `repeat` times (with its address space limited to memory_mb
    when that is not 0); returns (CPU seconds of each run, peak KiB, exit
    code, standard output of the last run), or None on a timeout.

    The program is started by posix_spawn, so that no copy of this
    interpreter is charged to it, under GNU time, which gives the program's
    own peak; the processor time is that of both (GNU time adds about a
    millisecond).  The limit is set on this process for the time of the
    runs and inherited."""
    memfile = os.path.join(cwd, ".scale_mem")
    outfile = os.path.join(cwd, ".scale_out")
    timed = [GNU_TIME, "-f", "%M", "-o", memfile] if GNU_TIME else []
    argv = timed + list(cmd)
    limits = resource.getrlimit(resource.RLIMIT_AS)
    here = os.getcwd()
    if memory_mb:
        resource.setrlimit(resource.RLIMIT_AS, (memory_mb * 2 ** 20, limits[1]))
    os.chdir(cwd)
    try:
        return spawn_runs(argv, repeat, timeout, memfile, outfile)
    finally:
        os.chdir(here)
        resource.setrlimit(resource.RLIMIT_AS, limits)


def spawn_runs(argv, repeat, timeout, memfile, outfile):
    cpu, peaks, code, out = [], [], None, b""
    for _ in range(repeat):
        if cpu and cpu[0] > LONG_RUN:
            break
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, outfile, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
        # Its own process group: a timeout ends the program, not only GNU time.
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions, setpgroup=0)
        waited = wait_or_kill(pid, timeout)
        if waited is None:
            return None
        status, usage = waited
        code = os.waitstatus_to_exitcode(status)
        cpu.append(usage.ru_utime + usage.ru_stime)
        peaks.append(gnu_time_peak(memfile, usage.ru_maxrss))
        with open(outfile, "rb") as f:
            out = f.read()
    return cpu, max(peaks), code, out


def answer(prog, mci, cwd, args):
    """Runs a checker on a prefix with a result file; returns
    (median CPU s, peak KiB, (exit code, masked output, result file)) or None."""
    result = os.path.join(cwd, "result.txt")
    if os.path.exists(result):
        os.unlink(result)
    r = run([prog, mci, result], cwd, args.repeat, args.timeout, args.memory)
    if r is None:
        return None
    cpu, peak, code, out = r
    written = None
    if os.path.exists(result):
        with open(result, "rb") as f:
            written = TIMES.sub(rb"\1 X", f.read())
        os.unlink(result)
    return statistics.median(cpu), peak, (code, TIMES.sub(rb"\1 X", out), written)


def verdict(got):
    """The checker's verdict in a word, from its output or its result file."""
    code, out, written = got
    if code != 0:
        return "exit %d" % code
    text = out + b"\n" + (written or b"")
    for word in (b"TRUE", b"FALSE", b"YES", b"NO"):
        if re.search(rb"^" + word + rb"\b", text, re.M):
            return {b"TRUE": "no deadlock", b"NO": "no deadlock", b"FALSE": "deadlock", b"YES": "deadlock"}[word]
    return "?"


def prefix_file(tag, make_net, n, args, workdir):
    """The prefix of the family's net of size n: found in --prefixes, or made
    by trelmik into workdir."""
    name = "%s%d" % (tag, n)
    if args.prefixes and os.path.exists(os.path.join(args.prefixes, name + ".mci")):
        return os.path.join(args.prefixes, name + ".mci")
    base = os.path.join(workdir, name)
    if not os.path.exists(base + ".mci"):
        with open(base + ".ll_net", "w") as f:
            f.write(make_net(n))
        r = run([args.trelmik, "-c", "-m=" + base, base + ".ll_net"], workdir, 1, args.timeout, args.memory)
        if r is None or not os.path.exists(base + ".mci"):
            return None
    return base + ".mci"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
    ap.add_argument("--baseline", help="bin directory of another build, run beside and compared")
    for name in CHECKERS:
        ap.add_argument("--" + name, help="the %s to time (default: the one in --bin)" % name)
    ap.add_argument("--checkers", default=",".join(CHECKERS))
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--events", default="1e3,1e4,1e5,1e6", help="philosophers and token ring sizes")
    ap.add_argument("--dme", default="5,6,7,8,9", help="cells of the DME family")
    ap.add_argument("--rw", default="6,7,8", help="readers of the readers and writers family")
    ap.add_argument("--prefixes",
                    help="directory with prefixes to use (phil<n>.mci, ring<n>.mci, dme<n>.mci, rw<n>.mci)")
    ap.add_argument("--keep", help="directory to keep the prefixes made")
    ap.add_argument("--trelmik", help="the trelmik that makes the prefixes")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600, help="seconds per run")
    ap.add_argument("--memory", type=int, default=8192, help="MB of address space per run (0: no limit)")
    args = ap.parse_args()

    bindir = os.path.abspath(args.bin)
    builds = [("new", {c: os.path.abspath(getattr(args, c) or os.path.join(bindir, c)) for c in CHECKERS})]
    if args.baseline:
        old = os.path.abspath(args.baseline)
        builds.insert(0, ("baseline", {c: os.path.join(old, c) for c in CHECKERS}))
    if not args.trelmik:
        for d in [bindir] + ([os.path.abspath(args.baseline)] if args.baseline else []):
            if os.access(os.path.join(d, "trelmik"), os.X_OK):
                args.trelmik = os.path.join(d, "trelmik")
                break
    checkers = [c for c in args.checkers.split(",") if c]
    sizes = {
        "philosophers": [max(2, math.ceil(float(e) / 3)) for e in args.events.split(",") if e],
        "token_ring": [max(2, math.ceil(float(e) / 3)) for e in args.events.split(",") if e],
        "dme": [int(n) for n in args.dme.split(",") if n],
        "readers_writers": [int(n) for n in args.rw.split(",") if n],
    }

    header = "%-12s %7s %8s %8s  %-11s %-8s %9s %9s %9s %9s %7s %7s  %s" % (
        "family", "n", "events", "cut-offs", "checker", "build", "CPU s", "peak MB",
        "us/event", "KB/event", "x us/ev", "x KB/ev", "answer")
    workdir = args.keep or tempfile.mkdtemp(prefix="checkers_scale.")
    os.makedirs(workdir, exist_ok=True)
    rundir = tempfile.mkdtemp(prefix="checkers_run.")
    print(header)
    for family in [f for f in args.families.split(",") if f]:
        tag, make_net = FAMILIES[family]
        rows = []   # (n, events, cutoffs, checker, build, cpu, peak, answer)
        for n in sizes[family]:
            mci = prefix_file(tag, make_net, n, args, workdir) if args.trelmik or args.prefixes else None
            if mci is None:
                rows.append((n, 0, 0, "-", "-", None, None, "no prefix (trelmik missing or failed)"))
                continue
            _, events, cutoffs = mci_sizes(mci) or (0, 0, 0)
            for checker in checkers:
                first = None
                for build, progs in builds:
                    prog = progs[checker]
                    if not os.access(prog, os.X_OK):
                        continue
                    r = answer(prog, os.path.abspath(mci), rundir, args)
                    if r is None:
                        rows.append((n, events, cutoffs, checker, build, None, None, "timeout"))
                        first = first or "timeout"
                    else:
                        cpu, peak, got = r
                        text = verdict(got)
                        if first is None:
                            first = got
                        elif first == "timeout":
                            text += ", the baseline timed out"
                        elif got == first:
                            text += ", same"
                        elif got[0] != first[0] and first[0] != 0:
                            text += ", the baseline ended with exit %d" % first[0]
                        else:
                            text += ", DIFFERENT from the baseline"
                        rows.append((n, events, cutoffs, checker, build, cpu, peak, text))
                    print("  %s %d: %s %s %s" % (family, n, checker, build, rows[-1][7]), file=sys.stderr)
        # Growth against the size nearest 10^4 events, per checker and build.
        for n, events, cutoffs, checker, build, cpu, peak, text in rows:
            if cpu is None:
                print("%-12s %7d %8d %8d  %-11s %-8s %9s %9s %9s %9s %7s %7s  %s" % (
                    family, n, events, cutoffs, checker, build, "-", "-", "-", "-", "-", "-", text))
                continue
            us, kb = 1e6 * cpu / max(events, 1), peak / max(events, 1)
            same = [r for r in rows if r[3] == checker and r[4] == build and r[5] is not None]
            ref = min(same, key=lambda r: abs(r[1] - 1e4))
            gus = "%.2f" % (us / (1e6 * ref[5] / ref[1])) if ref[5] > 0 else "-"
            gkb = "%.2f" % (kb / (ref[6] / ref[1]))
            print("%-12s %7d %8d %8d  %-11s %-8s %9.2f %9.1f %9.2f %9.3f %7s %7s  %s" % (
                family, n, events, cutoffs, checker, build, cpu, peak / 1024, us, kb, gus, gkb, text))
        print()
        sys.stdout.flush()

if __name__ == "__main__":
    main()
