#!/usr/bin/env python3
"""The analyser against spin on systems written as their users write them
(the families of spinnatural.py: filter lock, leader election, pipeline).

    python3 bench/analyser_vs_spin.py [--bin build-rel/bin] [--families filter,leader,pipeline]
        [--sizes 'filter=4,5;leader=7,8,9;pipeline=7'] [--rounds 3] [--timeout 1800]
        [--verify] [--options='-s;-L;-D;-m 1500000000'] [--no-dstep] [--dir DIR] [--pin CPU]
        [--verbose]

Each size is built once as a net (tulmbuild of --bin, run with the TULMPATH
that this tulmbuild names) and in Promela twice: the natural model and the
d_step model of the net's transition instances, each verifier compiled
`gcc -O2 -DNOREDUCE -DSAFETY`.  Then, run by run in turn, for --rounds
rounds:
  ours          ./model model                  (full generation, default options)
  ours OPTS     ./model OPTS model             (each option list of --options)
  spin          pan -E -m<states+1000> -w<log2 of twice the states>   (natural Promela)
  spin d_step   the same verifier of the d_step model (unless --no-dstep)
-E because the leader election ends in a deadlock.  With --verify the net
carries the family's property as #verify (mutual exclusion of the filter
lock: card(crit) <= 1; one leader: card(leader) <= 1), the natural Promela
the same formula as an ltl block, and the runs are:
  ours #verify  ./model model  (with each option list of --options too)
  ours plain    the full generation of the model without the formula
  pan -a        pan -a -E -m<2 states+1000> -w..   (gcc -O2 -DNOREDUCE)
  spin plain    the -DSAFETY verifier of the model without the formula
CPU time is user + system of the child, peak memory its maximum resident
set (GNU time where it exists); medians over the rounds.  With --pin,
every run is held to one processor: on a virtual machine whose processors
run at different speeds (one taking half as long again as another for
the same run), a ratio of two runs that landed apart means little.  A model of
fewer than 10^5 states is timed as up to 50 runs in a row of each command
in one shell loop (the empty run too), its CPU time divided by their
number.  Each round also times /bin/true the same way ("empty run"): the
cost of starting a program here, which the last column of the summary
takes off both sides.  The states of
every size are checked: our nodes and spin's stored states must equal the
count of the independent enumerator of spinnatural.py (the known count
where the enumerator would take long), and spin's transitions our arrows
plus one; a mismatch is printed.  Runs of the analyser with reductions or
a formula report their own node counts, which are printed beside.
"""
import argparse
import math
import os
import platform
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spinnatural  # noqa: E402
from analyser_spin_bench import count, fmt, med, ratio, remove_graph, sh, side_env  # noqa: E402
from bench import timed  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def expected_states(fam, n, log):
    known = spinnatural.states(fam, n)
    if known is not None:
        return known
    log("%s %d: counting the states by enumeration" % (fam, n))
    return spinnatural.FAMILIES[fam]["enumerate"](n)


def compile_pan(d, pml, exe, flags):
    p = sh(["spin", "-a", pml], d)
    if p.returncode != 0:
        sys.exit("bench: spin -a %s failed: %s" % (pml, p.stdout.decode()[-400:]))
    p = sh(["gcc", "-O2"] + flags + ["-o", exe, "pan.c"], d)
    if p.returncode != 0:
        sys.exit("bench: gcc of %s failed: %s" % (pml, p.stderr.decode()[-400:]))


def tulmbuild(d, bindir, name):
    p = sh([os.path.join(bindir, "tulmbuild"), name], d)
    if p.returncode != 0:
        sys.exit("bench: tulmbuild %s failed: %s" % (name, p.stderr.decode()[-400:]))


def build(d, bindir, fam, n, verify, dstep):
    """Writes and builds the models of one size in d; the runs as (label,
    command, kind), kind "ours" or "spin"."""
    name = spinnatural.write(d, fam, n)
    tulmbuild(d, bindir, name)
    compile_pan(d, name + ".pml", name + "_pan", ["-DNOREDUCE", "-DSAFETY"])
    if dstep and not verify:
        compile_pan(d, name + "_dstep.pml", name + "_dstep_pan", ["-DNOREDUCE", "-DSAFETY"])
    if not verify:
        return name, None
    vname = spinnatural.write(d, fam, n, verify=True)
    tulmbuild(d, bindir, vname)
    compile_pan(d, vname + ".pml", vname + "_pan", ["-DNOREDUCE"])
    return name, vname


def runs_of(name, vname, states, options, dstep):
    width = "-w%d" % math.ceil(math.log2(2 * states))
    depth = "-m%d" % (states + 1000)
    if vname is None:
        runs = [("ours", ["./" + name, name], "ours")]
        runs += [("ours " + o, ["./" + name] + o.split() + [name], "ours") for o in options]
        runs.append(("spin", ["./%s_pan" % name, "-E", depth, width], "spin"))
        if dstep:
            runs.append(("spin d_step", ["./%s_dstep_pan" % name, "-E", depth, width], "spin"))
        return runs + [("empty run", ["/bin/true"], "base")]
    runs = [("ours #verify", ["./" + vname, vname], "ours")]
    runs += [("ours #verify " + o, ["./" + vname] + o.split() + [vname], "ours") for o in options]
    runs.append(("ours plain", ["./" + name, name], "ours"))
    runs.append(("pan -a", ["./%s_pan" % vname, "-a", "-E", "-m%d" % (2 * states + 1000), width], "spin"))
    runs.append(("spin plain", ["./%s_pan" % name, "-E", depth, width], "spin"))
    return runs + [("empty run", ["/bin/true"], "base")]


def parse(kind, out):
    """(states, arrows, verdict) as a run reports them."""
    text = out.decode(errors="replace")
    if kind == "base":
        return None, None, ""
    if kind == "ours":
        verdict = "path found" if "Illegal infinite path found" in text else (
            "reported" if re.search(r"(reject|deadlock|livelock)", text, re.I) else "")
        return count(r"Number of nodes: (\d+)", text), count(r"Number of arrows: (\d+)", text), verdict
    transitions = count(r"(\d+) transitions", text)
    errors = count(r"errors: (\d+)", text)
    return (count(r"(\d+) states, stored", text), None if transitions is None else transitions - 1,
            "" if not errors else "%d errors" % errors)


# Models of fewer states than this are timed as several runs in a row.
SMALL_STATES = 100000


def loops_for(states):
    """How many runs in a row one timing of a model of this many states
    takes: a run of a few milliseconds is timed as the share of one in a
    shell loop, as the start of a timed process and the resolution of its
    CPU time would otherwise make much of its figure."""
    if states >= SMALL_STATES:
        return 1
    return min(50, -(-2 * SMALL_STATES // max(states, 1)))


def looped(cmd, loops):
    """cmd run loops times in a row by one shell, which ends with the
    first run that fails."""
    if loops == 1:
        return cmd
    return ["sh", "-c", 'i=0; while [ "$i" -lt %d ]; do "$@" || exit $?; i=$((i+1)); done' % loops,
            "sh"] + list(cmd)


def time_runs(d, name, vname, runs, rounds, timeout, log, loops=1, processors=None):
    result = {label: {"cpu": [], "peak": [], "counts": set(), "failed": None, "kind": kind}
              for label, _, kind in runs}
    for round_ in range(rounds):
        for label, cmd, kind in runs:
            r = result[label]
            if r["failed"]:
                continue
            cpu = []
            t, peak, code, out = timed(looped(cmd, loops), d, 1, timeout * loops, cpu, processors)
            if cpu:
                cpu[0] /= loops
            if kind == "ours":
                remove_graph(d, name)
                if vname:
                    remove_graph(d, vname)
            if t is None:
                r["failed"] = "timeout"
            elif code != 0:
                r["failed"] = "exit %d" % code
            else:
                r["cpu"].append(cpu[0])
                r["peak"].append(peak)
                r["counts"].add(parse(kind, out))
            log("  round %d %-22s %s" % (round_ + 1, label,
                                         r["failed"] or "%.3f s cpu, %d KiB %s" % (cpu[0], peak, sorted(r["counts"]))))
    return result


def check(res, states, verify):
    """Notes on counts that differ from what they must be."""
    notes = []
    must = ["ours", "spin", "spin d_step"] if not verify else ["ours plain", "spin plain"]
    arrows = set()
    for label in must:
        if label not in res or not res[label]["counts"]:
            continue
        got = {c[0] for c in res[label]["counts"]}
        if got != {states}:
            notes.append("%s STATES %s, NOT %d" % (label, sorted(x for x in got if x is not None), states))
        arrows |= {c[1] for c in res[label]["counts"] if c[1] is not None}
    if len(arrows) > 1:
        notes.append("ARROWS DIFFER: %s" % sorted(arrows))
    for label, r in res.items():
        verdicts = {c[2] for c in r["counts"]} - {""}
        if verdicts:
            notes.append("%s: %s" % (label, ", ".join(sorted(verdicts))))
    return notes, min(arrows) if arrows else None


def processor():
    """The processor's model name, as the system reports it."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.partition(":")[2].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build-rel", "bin"))
    ap.add_argument("--families", default=",".join(spinnatural.FAMILIES))
    ap.add_argument("--sizes", default="",
                    help="sizes per family, e.g. 'filter=4,5;leader=7' (default: "
                         "filter 4-6, leader 7-9, pipeline 7-8)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=1800, help="seconds for one run")
    ap.add_argument("--verify", action="store_true",
                    help="the families' properties (#verify against pan -a with the same ltl formula)")
    ap.add_argument("--options", default="",
                    help="option lists of the analyser timed beside the default, separated by ';' "
                         "(written --options='-s;-L;-m 1500000000', as the list starts with a dash)")
    ap.add_argument("--no-dstep", action="store_true", help="without the d_step Promela models")
    ap.add_argument("--dir", help="build and run there, and keep the models")
    ap.add_argument("--pin", type=int, metavar="CPU",
                    help="every timed run on this processor alone (on a machine whose processors "
                         "differ in speed, both tools then run on the same one)")
    ap.add_argument("--verbose", action="store_true", help="every run on the error stream")
    args = ap.parse_args()

    bindir = os.path.abspath(args.bin)
    for tool in ("tulmbuild", "tulc"):
        if not os.access(os.path.join(bindir, tool), os.X_OK):
            sys.exit("bench: no %s in %s" % (tool, bindir))
    if not shutil.which("spin") or not shutil.which("gcc"):
        sys.exit("bench: spin and gcc are needed (apt-get install spin gcc)")
    # The analysers read their configuration under TULMPATH.
    os.environ.update({k: v for k, v in side_env(bindir).items() if k == "TULMPATH"})
    if "TULMPATH" not in os.environ:
        os.environ["TULMPATH"] = os.path.join(ROOT, "analyser")
    families = args.families.split(",")
    if args.verify:
        families = [f for f in families if spinnatural.FAMILIES[f]["verify"]]
    sizes = {}
    for item in args.sizes.split(";") if args.sizes else []:
        fam, _, ns = item.partition("=")
        sizes[fam] = [int(x) for x in ns.split(",")]
    options = [o.strip() for o in args.options.split(";") if o.strip()]
    dstep = not args.no_dstep
    workdir = args.dir or tempfile.mkdtemp(prefix="vsspin")
    os.makedirs(workdir, exist_ok=True)

    def log(line):
        if args.verbose:
            print(line, file=sys.stderr)
            sys.stderr.flush()

    print("load average at start: %.1f %.1f %.1f (%d cores); %s" % (
        os.getloadavg() + (os.cpu_count(), sh(["spin", "-V"], workdir).stdout.decode().strip())))
    # The ratios depend on the processor as much as on the load: the same
    # binaries have given filter lock 5 at 1.1x spin on one and 3x on
    # another.
    print("processor: %s%s" % (processor(), "" if args.pin is None else "; every run on processor %d" % args.pin))
    rows = []
    families_of = []  # the family of each row
    for fam in families:
        f = spinnatural.FAMILIES[fam]
        for n in sizes.get(fam, f["sizes"]):
            states = expected_states(fam, n, log)
            d = os.path.join(workdir, "%s%d%s" % (fam, n, "v" if args.verify else ""))
            os.makedirs(d, exist_ok=True)
            name, vname = build(d, bindir, fam, n, args.verify, dstep)
            runs = runs_of(name, vname, states, options, dstep)
            log("%s: %d states, load %.1f" % (f["label"] % n, states, os.getloadavg()[0]))
            res = time_runs(d, name, vname, runs, args.rounds, args.timeout, log, loops_for(states),
                            {args.pin} if args.pin is not None else None)
            notes, arrows = check(res, states, args.verify)
            rows.append((f["label"] % n, states, arrows, res, notes))
            families_of.append(fam)
            print_row(rows[-1])
            sys.stdout.flush()
            if not args.dir:
                shutil.rmtree(d, ignore_errors=True)
    print_tables(rows, args.verify)
    print_growth(rows, families_of, args.verify)
    print("load average at end: %.1f %.1f %.1f" % os.getloadavg())
    if not args.dir:
        shutil.rmtree(workdir, ignore_errors=True)


def summary(r):
    c = med(r["cpu"])
    p = med(r["peak"])
    nodes = sorted({x[0] for x in r["counts"] if x[0] is not None})
    return c, None if p is None else p / 1024.0, nodes


def print_row(row):
    label, states, arrows, res, notes = row
    parts = []
    for k, r in res.items():
        c, mb, _ = summary(r)
        parts.append("%s %s" % (k, r["failed"] or "%s s %s MB" % (fmt(c, "%.3f"), fmt(mb, "%.0f"))))
    print("%-20s %9d states: %s%s" % (label, states, "; ".join(parts), "  " + "; ".join(notes) if notes else ""))


def print_tables(rows, verify):
    base_ours = "ours #verify" if verify else "ours"
    base_spin = "pan -a" if verify else "spin"
    print()
    print("per run: reported states or nodes, CPU seconds (user+sys, median), peak MB (median),")
    print("ratios to %s, and to %s for the analyser's runs" % (base_spin, base_ours))
    print("%-20s %-24s %10s %10s %9s %8s %7s %7s %7s %8s" % (
        "model", "run", "states", "arrows", "cpu s", "MB", "/spin", "MB/sp", "/ours", "us/state"))
    for label, states, arrows, res, notes in rows:
        sc, smb, _ = summary(res[base_spin])
        oc, _, _ = summary(res[base_ours])
        for k, r in res.items():
            if r["kind"] == "base":
                continue
            c, mb, nodes = summary(r)
            arr = sorted({x[1] for x in r["counts"] if x[1] is not None})
            print("%-20s %-24s %10s %10s %9s %8s %7s %7s %7s %8s%s" % (
                label, k, ",".join(str(x) for x in nodes) or "-", ",".join(str(x) for x in arr) or "-",
                fmt(c, "%.3f"), fmt(mb, "%.1f"), fmt(ratio(c, sc), "%.2fx"), fmt(ratio(mb, smb), "%.2fx"),
                fmt(ratio(c, oc), "%.2fx") if r["kind"] == "ours" else "",
                fmt(None if c is None or not nodes else 1e6 * c / nodes[0], "%.2f"),
                "  (" + r["failed"] + ")" if r["failed"] else ""))
        for note in notes:
            print("%-20s   %s" % ("", note))
    print()
    print("| model | states | %s | %s | ratio | ratio less the empty run | memory %s / %s (MB) | ratio |%s" % (
        base_ours, base_spin, base_ours, base_spin, "" if verify else " spin d_step | ours / d_step |"))
    print("|---|---|---|---|---|---|---|---|%s" % ("" if verify else "---|---|"))
    for label, states, arrows, res, notes in rows:
        oc, omb, _ = summary(res[base_ours])
        sc, smb, _ = summary(res[base_spin])
        bc, _, _ = summary(res["empty run"])
        # Below a few milliseconds above the empty run the difference is noise.
        net = None if None in (oc, sc, bc) or min(oc, sc) - bc < 0.005 else ratio(oc - bc, sc - bc)
        extra = ""
        if not verify:
            if "spin d_step" in res:
                dc, _, _ = summary(res["spin d_step"])
                extra = " %s s | %s |" % (fmt(dc, "%.3f"), fmt(ratio(oc, dc), "%.2fx"))
            else:
                extra = " - | - |"
        print("| %s | %s | %s s | %s s | %s | %s | %s / %s | %s |%s" % (
            label, "{:,}".format(states), fmt(oc, "%.3f"), fmt(sc, "%.3f"), fmt(ratio(oc, sc), "%.2fx"),
            fmt(net, "%.2fx"), fmt(omb, "%.1f"), fmt(smb, "%.1f"), fmt(ratio(omb, smb), "%.2fx"), extra))
    bases = [summary(r[3]["empty run"])[0] for r in rows]
    bases = [b for b in bases if b is not None]
    if bases:
        print("empty run (/bin/true through the same harness): median %.3f s CPU" % med(bases))


def print_growth(rows, families_of, verify):
    """Per family, how the CPU per state grows from its smallest size of at
    least 10^5 states to its largest, for both tools."""
    base_ours = "ours #verify" if verify else "ours"
    base_spin = "pan -a" if verify else "spin"
    lines = []
    for fam in dict.fromkeys(families_of):
        big = [row for row, f in zip(rows, families_of) if f == fam and row[1] >= 100000]
        if len(big) < 2:
            continue
        small, large = min(big, key=lambda r: r[1]), max(big, key=lambda r: r[1])
        per = {}
        for k in (base_ours, base_spin):
            a, b = summary(small[3][k])[0], summary(large[3][k])[0]
            per[k] = None if a is None or b is None else (1e6 * a / small[1], 1e6 * b / large[1])
        if None in per.values():
            continue
        (oa, ob), (sa, sb) = per[base_ours], per[base_spin]
        lines.append("| %s | %s | %s | %.2f -> %.2f | %.2fx | %.2f -> %.2f | %.2fx |" % (
            fam, "{:,}".format(small[1]), "{:,}".format(large[1]), oa, ob, ob / oa, sa, sb, sb / sa))
    if not lines:
        return
    print()
    print("| family | from states | to states | %s us/state | growth | %s us/state | growth |" % (base_ours, base_spin))
    print("|---|---|---|---|---|---|---|")
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
