"""The analyser's full generation against spin's exhaustive verifier
(bench.py --spin, with --spin-before OLD/bin an older build's analysers
beside it), and a before/after identity check of two analyser builds
(bench.py --spin-compare BEFORE AFTER).

Timing: each model of spinmodels.py is built once as a net (tulmbuild of
--bin) and once in Promela (spin -a, then the verifier compiled twice with
gcc -O2 -DNOREDUCE, with and without -DSAFETY).  Then, run by run in turn,
for --repeat rounds:
  ours     ./model model            (full generation, default options)
  ours -i  ./model -i model         (successors through the instance level)
  spin     pan -E -m<states+1000> -w<log2 of twice the states>  (-DSAFETY)
  plain    pan -E -m<states+1000>   (the plain -DNOREDUCE verifier)
-E because the philosophers deadlock and pan would stop there; -m because a
depth-first search of 10^6 states is deeper than pan's default depth.
CPU time is user + system of the child (wait4), peak memory its maximum
resident set (GNU time where it exists); medians over the rounds.  Both
sides must report the same number of states (spin's transitions are our
arrows plus one); a mismatch is printed.

Identity: both builds' tulmbuild make the analysers of the engine's test
nets, the example semaphore.net, a tester net and small bench models; each
is run in a set of modes, and exit codes, standard output and error,
gphdump listings and the bytes of every file the run writes are compared,
as is a generation interrupted (SIGINT) and continued with -c against the
uninterrupted one of the same build.
"""
import glob
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spinmodels  # noqa: E402
from bench import timed  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
GRAPH_SUFFIXES = (".gph", ".aws", ".adr", ".hsh", ".stk", ".err", ".lts", ".phg")


def tulm_path(bindir):
    """The TULMPATH that bindir's tulmbuild uses by default: a build tree
    names the source tree's analyser/, an installation its share/tulm."""
    with open(os.path.join(bindir, "tulmbuild")) as f:
        text = f.read()
    m = re.search(r'\$\{TULMPATH:=([^}]*)\}', text)
    if not m:
        return None
    return m.group(1).replace("$root", os.path.abspath(os.path.join(bindir, "..")))


def side_env(bindir):
    env = dict(os.environ)
    env.pop("TULMPATH", None)
    path = tulm_path(bindir)
    if path:
        env["TULMPATH"] = path
    return env


def sh(cmd, cwd, env=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def count(pattern, text):
    m = re.search(pattern, text)
    return int(m.group(1)) if m else None


def remove_graph(d, name):
    for suffix in GRAPH_SUFFIXES:
        path = os.path.join(d, name + suffix)
        if os.path.exists(path):
            os.remove(path)


# ---------------------------------------------------------------- timing

def build_model(d, bindir, family, n, before=None):
    """The analyser and both verifiers of one model in d (and the analyser
    of the build `before` in d/before); the model's name."""
    gen = spinmodels.FAMILIES[family][0]
    name = "%s%d" % (family, n)
    net, pml = gen(n)
    with open(os.path.join(d, name + ".net"), "w") as f:
        f.write(net)
    with open(os.path.join(d, name + ".pml"), "w") as f:
        f.write(pml)
    p = sh([os.path.join(bindir, "tulmbuild"), name], d)
    if p.returncode != 0:
        sys.exit("bench: tulmbuild %s failed: %s" % (name, p.stderr.decode()[-400:]))
    if before:
        bd = os.path.join(d, "before")
        os.makedirs(bd, exist_ok=True)
        with open(os.path.join(bd, name + ".net"), "w") as f:
            f.write(net)
        p = sh([os.path.join(before, "tulmbuild"), name], bd, side_env(before))
        if p.returncode != 0:
            sys.exit("bench: tulmbuild %s of %s failed: %s" % (name, before, p.stderr.decode()[-400:]))
    p = sh(["spin", "-a", name + ".pml"], d)
    if p.returncode != 0:
        sys.exit("bench: spin -a %s failed: %s" % (name, p.stdout.decode()[-400:]))
    for exe, flags in (("pan_safety", ["-DNOREDUCE", "-DSAFETY"]), ("pan_plain", ["-DNOREDUCE"])):
        p = sh(["gcc", "-O2"] + flags + ["-o", "%s_%s" % (name, exe), "pan.c"], d)
        if p.returncode != 0:
            sys.exit("bench: gcc of %s failed: %s" % (name, p.stderr.decode()[-400:]))
    return name


def variants(name, states, before=False):
    """(label, command, subdirectory) of each run of a model."""
    depth = "-m%d" % (states + 1000)
    width = "-w%d" % math.ceil(math.log2(2 * states))
    runs = [("ours", ["./" + name, name], ""),
            ("ours -i", ["./" + name, "-i", name], ""),
            ("spin", ["./%s_pan_safety" % name, "-E", depth, width], ""),
            ("plain", ["./%s_pan_plain" % name, "-E", depth, width], "")]
    if before:
        runs += [("before", ["./" + name, name], "before"),
                 ("before -i", ["./" + name, "-i", name], "before")]
    return runs


def parse_counts(label, out):
    """(states, arrows) as the run reports them."""
    text = out.decode(errors="replace")
    if label.startswith("ours") or label.startswith("before"):
        return count(r"Number of nodes: (\d+)", text), count(r"Number of arrows: (\d+)", text)
    states, transitions = count(r"(\d+) states, stored", text), count(r"(\d+) transitions", text)
    return states, None if transitions is None else transitions - 1


def time_model(d, name, states, repeat, timeout, log, before=False):
    """Runs the variants in turn, repeat rounds; per variant the lists of CPU
    seconds and peak KiB and the counts it reported."""
    runs = variants(name, states, before)
    result = {label: {"cpu": [], "peak": [], "counts": set(), "failed": None} for label, _, _ in runs}
    for round_ in range(repeat):
        for label, cmd, sub in runs:
            r = result[label]
            if r["failed"]:
                continue
            cpu = []
            cwd = os.path.join(d, sub) if sub else d
            t, peak, code, out = timed(cmd, cwd, 1, timeout, cpu)
            if label.startswith("ours") or label.startswith("before"):
                remove_graph(cwd, name)
            if t is None:
                r["failed"] = "timeout"
            elif code != 0:
                r["failed"] = "exit %d" % code
            else:
                r["cpu"].append(cpu[0])
                r["peak"].append(peak)
                r["counts"].add(parse_counts(label, out))
            log("  round %d %-8s %s" % (round_ + 1, label, r["failed"] or "%.2f s cpu, %d KiB" % (cpu[0], peak)))
    return result


def med(xs):
    return statistics.median(xs) if xs else None


def fmt(x, spec="%.2f", none="-"):
    return none if x is None else spec % x


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def run_timing(args):
    bindir = os.path.abspath(args.bin)
    for tool in ("tulmbuild", "tulc"):
        if not os.access(os.path.join(bindir, tool), os.X_OK):
            sys.exit("bench: no %s in %s" % (tool, bindir))
    if not shutil.which("spin") or not shutil.which("gcc"):
        sys.exit("bench: spin and gcc are needed for the comparison")
    before = os.path.abspath(args.before) if getattr(args, "before", None) else None
    if before and not os.access(os.path.join(before, "tulmbuild"), os.X_OK):
        sys.exit("bench: no tulmbuild in %s" % before)
    os.environ.update({k: v for k, v in side_env(bindir).items() if k == "TULMPATH"})
    families = args.families.split(",")
    sizes = {}
    for item in args.sizes.split(";") if args.sizes else []:
        fam, _, ns = item.partition("=")
        sizes[fam] = [int(x) for x in ns.split(",")]
    workdir = args.dir or tempfile.mkdtemp(prefix="spinbench")
    os.makedirs(workdir, exist_ok=True)

    def log(line):
        if args.verbose:
            print(line, file=sys.stderr)
            sys.stderr.flush()

    print("load average at start: %.1f %.1f %.1f (%d cores)" % (os.getloadavg() + (os.cpu_count(),)))
    rows = []
    for fam in families:
        gen, states_of, default_sizes, label = spinmodels.FAMILIES[fam]
        for n in sizes.get(fam, default_sizes):
            states = states_of(n)
            d = os.path.join(workdir, "%s%d" % (fam, n))
            os.makedirs(d, exist_ok=True)
            name = build_model(d, bindir, fam, n, before)
            log("%s: %d states, load %.1f" % (label % n, states, os.getloadavg()[0]))
            res = time_model(d, name, states, args.repeat, args.timeout, log, before is not None)
            counts = set()
            for r in res.values():
                counts |= r["counts"]
            note = ""
            reported = {c[0] for c in counts}
            if reported != {states}:
                note = "STATES DIFFER: %s" % sorted(x for x in reported if x is not None)
            arrows = {c[1] for c in counts if c[1] is not None}
            if len(arrows) > 1:
                note += " ARROWS DIFFER: %s" % sorted(arrows)
            rows.append((fam, n, label % n, states, min(arrows) if arrows else None, res, note))
            print_row(rows[-1])
            sys.stdout.flush()
            if not args.dir:
                shutil.rmtree(d)
    print_tables(rows)
    if before:
        print_before(rows)
    print("load average at end: %.1f %.1f %.1f" % os.getloadavg())
    if not args.dir:
        shutil.rmtree(workdir, ignore_errors=True)


def print_row(row):
    fam, n, label, states, arrows, res, note = row
    c = {k: med(v["cpu"]) for k, v in res.items()}
    failed = ", ".join("%s %s" % (k, v["failed"]) for k, v in res.items() if v["failed"])
    print("%-16s %9d states, ours %s s, -i %s s, spin %s s, plain %s s%s%s" % (
        label, states, fmt(c["ours"]), fmt(c["ours -i"]), fmt(c["spin"]), fmt(c["plain"]),
        " (" + failed + ")" if failed else "", " " + note if note else ""
    ))


def print_tables(rows):
    print()
    print("CPU seconds (user+sys, median), ratios ours/spin; spin = -DSAFETY sized, plain = -DNOREDUCE")
    print("%-16s %9s %10s %8s %8s %8s %8s %7s %7s %7s %7s" % (
        "model", "states", "arrows", "ours", "ours -i", "spin", "plain",
        "ours/sp", "-i/sp", "ours/pl", "-i/ours"))
    for fam, n, label, states, arrows, res, note in rows:
        c = {k: med(v["cpu"]) for k, v in res.items()}
        print("%-16s %9d %10s %8s %8s %8s %8s %7s %7s %7s %7s%s" % (
            label, states, fmt(arrows, "%d"), fmt(c["ours"]), fmt(c["ours -i"]), fmt(c["spin"]), fmt(c["plain"]),
            fmt(ratio(c["ours"], c["spin"]), "%.1fx"), fmt(ratio(c["ours -i"], c["spin"]), "%.1fx"),
            fmt(ratio(c["ours"], c["plain"]), "%.1fx"), fmt(ratio(c["ours -i"], c["ours"]), "%.2f"),
            "  " + note if note else ""))
    print()
    print("peak memory MB (median), ratio ours/spin; CPU microseconds per state")
    print("%-16s %7s %7s %7s %7s %7s %7s | %7s %7s %7s %7s" % (
        "model", "ours", "ours -i", "spin", "plain", "ours/sp", "-i/sp", "ours", "ours -i", "spin", "plain"))
    for fam, n, label, states, arrows, res, note in rows:
        p = {k: med(v["peak"]) for k, v in res.items()}
        c = {k: med(v["cpu"]) for k, v in res.items()}
        mb = {k: None if v is None else v / 1024.0 for k, v in p.items()}
        us = {k: None if v is None else 1e6 * v / states for k, v in c.items()}
        print("%-16s %7s %7s %7s %7s %7s %7s | %7s %7s %7s %7s" % (
            label, fmt(mb["ours"], "%.0f"), fmt(mb["ours -i"], "%.0f"), fmt(mb["spin"], "%.0f"), fmt(mb["plain"], "%.0f"),
            fmt(ratio(mb["ours"], mb["spin"]), "%.1fx"), fmt(ratio(mb["ours -i"], mb["spin"]), "%.1fx"),
            fmt(us["ours"]), fmt(us["ours -i"]), fmt(us["spin"]), fmt(us["plain"])))
    print()
    print("growth of CPU per state from the smallest size with at least 10^4 states to the largest")
    print("%-13s %-34s %7s %7s %7s %7s" % ("family", "sizes", "ours", "ours -i", "spin", "plain"))
    for fam in dict.fromkeys(r[0] for r in rows):
        fr = [r for r in rows if r[0] == fam and r[3] >= 10000]
        if len(fr) < 2:
            continue
        lo, hi = fr[0], fr[-1]
        g = {}
        for k in ("ours", "ours -i", "spin", "plain"):
            a, b = med(lo[5][k]["cpu"]), med(hi[5][k]["cpu"])
            g[k] = None if a is None or b is None or a == 0 else (b / hi[3]) / (a / lo[3])
        print("%-13s %-34s %7s %7s %7s %7s" % (
            fam, "%s (%d) .. %s (%d)" % (lo[1], lo[3], hi[1], hi[3]),
            fmt(g["ours"], "%.2fx"), fmt(g["ours -i"], "%.2fx"), fmt(g["spin"], "%.2fx"), fmt(g["plain"], "%.2fx")))


def print_before(rows):
    """The build before beside this one: CPU seconds and peak memory of the
    default mode and -i, with the speed-up."""
    print()
    print("before / after (CPU seconds user+sys, peak MB, medians); speed-up = before / after")
    print("%-16s %9s | %8s %8s %7s %6s %6s | %8s %8s %7s %6s %6s" % (
        "model", "states", "before", "after", "speedup", "MB bf", "MB af",
        "bf -i", "af -i", "speedup", "MB bf", "MB af"))
    for fam, n, label, states, arrows, res, note in rows:
        c = {k: med(v["cpu"]) for k, v in res.items()}
        mb = {k: None if med(v["peak"]) is None else med(v["peak"]) / 1024.0 for k, v in res.items()}
        print("%-16s %9d | %8s %8s %7s %6s %6s | %8s %8s %7s %6s %6s" % (
            label, states, fmt(c.get("before")), fmt(c["ours"]), fmt(ratio(c.get("before"), c["ours"]), "%.1fx"),
            fmt(mb.get("before"), "%.0f"), fmt(mb["ours"], "%.0f"),
            fmt(c.get("before -i")), fmt(c["ours -i"]), fmt(ratio(c.get("before -i"), c["ours -i"]), "%.1fx"),
            fmt(mb.get("before -i"), "%.0f"), fmt(mb["ours -i"], "%.0f")))


# ---------------------------------------------------------------- identity

def tester_philosophers(n):
    """philosophers(n) with a tester that reports the deadlock."""
    net, _ = spinmodels.philosophers(n)
    return net + "#place obs mk(<.0.>) lo(<.0.>) hi(<.1.>)\n#tester obs deadlock(<.0.>)\n"


def identity_nets():
    """(name, net text, tulc options, list of mode lists)."""
    plain_modes = [[], ["-i"], ["-s"], ["-D"], ["-f"], ["-l"], ["-S"], ["-e"], ["-m", "0"], ["-m", "65536"],
                   ["-i", "-m", "0"], ["-h", "1024"], ["-z"], ["-n", "-b"]]
    nets = []
    for path in sorted(glob.glob(os.path.join(ROOT, "analyser", "engine", "tests", "nets", "*.net"))):
        # The small bench models there come below with their own modes.
        if os.path.basename(path).startswith(tuple(spinmodels.FAMILIES)):
            continue
        name = os.path.basename(path)[:-4]
        with open(path) as f:
            # letset.net takes let sets, which tulc reads with -R.
            nets.append((name, f.read(), ["-R"] if name == "letset" else [], plain_modes))
    with open(os.path.join(ROOT, "examples", "semaphore.net")) as f:
        semaphore = f.read()
    nets.append(("semaphore", semaphore, [], [[], ["-i"], ["-s"], ["-m", "0"]]))
    nets.append(("starve", semaphore, ["-DSTARVE"], [[], ["-Z"], ["-s"], ["-i", "-m", "0"]]))
    nets.append(("deadlock", tester_philosophers(5), [], [[], ["-i"], ["-s"], ["-m", "0"], ["-Z"]]))
    # The buffer's 16 interchangeable tuples make a group too large for -S.
    for fam, n in (("philosophers", 6), ("ring", 6), ("buffer", 3), ("philosophers", 10), ("ring", 10), ("buffer", 5)):
        modes = plain_modes if n < 10 else [[], ["-i"], ["-s"], ["-m", "0"], ["-m", "65536"], ["-h", "1024"]]
        if fam == "buffer":
            modes = [m for m in modes if m != ["-S"]]
        nets.append(("%s%d" % (fam, n), spinmodels.FAMILIES[fam][0](n)[0], [], modes))
    return nets


KEPT = (".net", ".dat", ".def", ".pre", ".src")


def outputs(d, name):
    """{file name: bytes} of what runs wrote in d."""
    files = {}
    for entry in sorted(os.listdir(d)):
        path = os.path.join(d, entry)
        if entry == name or entry.endswith(KEPT) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            files[entry] = f.read()
    return files


def clean(d, name):
    for entry in outputs(d, name):
        os.remove(os.path.join(d, entry))


def run_case(d, bindir, env, name, runs, timeout):
    """Runs the analyser with each option list of runs in turn; a record of
    what can be compared."""
    clean(d, name)
    record = []
    for opts in runs:
        record.append(("run %s" % " ".join(opts or ["(default)"]),) + bounded(["./" + name] + opts + [name], d, env, timeout))
    record.append(("gphdump",) + bounded([os.path.join(bindir, "gphdump"), name], d, env, timeout))
    return record, outputs(d, name)


def bounded(cmd, cwd, env, timeout):
    """(exit code, stdout, stderr) of cmd; exit code -1000 after the timeout."""
    try:
        p = sh(cmd, cwd, env, timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return -1000, e.stdout or b"", e.stderr or b"timeout"


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a.splitlines(), b.splitlines())):
        if x != y:
            return "line %d: %r / %r" % (i + 1, x[:100], y[:100])
    return "lengths %d / %d lines" % (len(a.splitlines()), len(b.splitlines()))


def compare_records(ra, rb):
    """Differences of two run records as text lines."""
    diffs = []
    (runs_a, files_a), (runs_b, files_b) = ra, rb
    for (label, code_a, out_a, err_a), (_, code_b, out_b, err_b) in zip(runs_a, runs_b):
        if code_a != code_b:
            diffs.append("%s: exit %d / %d" % (label, code_a, code_b))
        if out_a != out_b:
            diffs.append("%s: stdout %s" % (label, first_difference(out_a.decode(errors="replace"), out_b.decode(errors="replace"))))
        if err_a != err_b:
            diffs.append("%s: stderr %s" % (label, first_difference(err_a.decode(errors="replace"), err_b.decode(errors="replace"))))
    for f in sorted(set(files_a) | set(files_b)):
        if f not in files_a or f not in files_b:
            diffs.append("file %s only %s" % (f, "before" if f in files_a else "after"))
        elif files_a[f] != files_b[f]:
            a, b = files_a[f], files_b[f]
            at = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            diffs.append("bytes of %s: %d / %d bytes, first difference at %d" % (f, len(a), len(b), at))
    return diffs


def interrupted_then_continued(d, bindir, env, name, opts, timeout):
    """The graph of a generation interrupted by SIGINT and continued with -c,
    against the uninterrupted one of the same build: (note, differences, the
    record of the uninterrupted run)."""
    clean(d, name)
    start = time.monotonic()
    full = run_case(d, bindir, env, name, [opts], timeout)
    wall = time.monotonic() - start
    # A run that ends before the signal is tried again with an earlier one.
    for fraction in (0.4, 0.2, 0.1, 0.05):
        clean(d, name)
        proc = subprocess.Popen(["./" + name] + opts + [name], cwd=d, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(wall * fraction)
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=timeout)
        if proc.returncode == 7:
            break
    else:
        return "not interrupted (exit %d after %.3f s)" % (proc.returncode, wall * fraction), [], full
    cont = ([("run %s" % " ".join(opts or ["(default)"]),) + bounded(["./" + name, "-c"] + opts + [name], d, env, timeout),
             ("gphdump",) + bounded([os.path.join(bindir, "gphdump"), name], d, env, timeout)], outputs(d, name))
    return "interrupted after %.3f s, continued" % (wall * fraction), compare_records(full, cont), full


def build_side(workdir, i, side, name, text, tulc_opts, timeout):
    """The analyser of one net for side i (0 before, 1 after); its directory."""
    bindir, env = side
    d = os.path.join(workdir, ("before", "after")[i], name)
    if os.path.exists(os.path.join(d, name)):
        return d
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name + ".net"), "w") as f:
        f.write(text)
    p = sh([os.path.join(bindir, "tulmbuild")] + tulc_opts + [name], d, env, timeout)
    if p.returncode != 0:
        sys.exit("bench: tulmbuild %s failed in %s: %s" % (name, bindir, p.stderr.decode()[-400:]))
    return d


def run_compare(args):
    before, after = os.path.abspath(args.compare[0]), os.path.abspath(args.compare[1])
    for b in (before, after):
        for tool in ("tulmbuild", "gphdump"):
            if not os.access(os.path.join(b, tool), os.X_OK):
                sys.exit("bench: no %s in %s" % (tool, b))
    sides = [(before, side_env(before)), (after, side_env(after))]
    workdir = args.dir or tempfile.mkdtemp(prefix="spincompare")
    total = differing = missed = 0
    for name, text, tulc_opts, modes in identity_nets():
        dirs = [build_side(workdir, i, side, name, text, tulc_opts, args.timeout) for i, side in enumerate(sides)]
        for opts in modes:
            total += 1
            records = [run_case(d, bindir, env, name, [opts], args.timeout) for d, (bindir, env) in zip(dirs, sides)]
            diffs = compare_records(*records)
            nodes = count(r"Number of nodes: (\d+)", records[0][0][0][2].decode(errors="replace"))
            print("%-14s %-14s exit %d %9s nodes  %s" % (name, " ".join(opts) or "(default)", records[0][0][0][1],
                                                         "-" if nodes is None else nodes,
                                                         "identical" if not diffs else "DIFFERENT"))
            for line in diffs:
                print("    " + line)
            differing += bool(diffs)
            sys.stdout.flush()
    # Interrupted and continued generations, in each build.
    for fam, n in (("philosophers", 13), ("ring", 13)):
        name = "%s%d" % (fam, n)
        text = spinmodels.FAMILIES[fam][0](n)[0]
        for opts in ([], ["-i"], ["-m", "0"]):
            per_side = []
            for i, (bindir, env) in enumerate(sides):
                d = build_side(workdir, i, sides[i], name, text, [], args.timeout)
                note, diffs, full = interrupted_then_continued(d, bindir, env, name, opts, args.timeout)
                per_side.append(full)
                missed += note.startswith("not")
                total += 1
                differing += bool(diffs)
                print("%-14s %-14s %-6s %s: %s" % (name, " ".join(opts) or "(default)", ("before", "after")[i],
                                                   note, "same graph as uninterrupted" if not diffs else "DIFFERENT"))
                for line in diffs:
                    print("    " + line)
            total += 1
            diffs = compare_records(*per_side)
            differing += bool(diffs)
            print("%-14s %-14s before/after uninterrupted: %s" % (name, " ".join(opts) or "(default)",
                                                                   "identical" if not diffs else "DIFFERENT"))
            for line in diffs:
                print("    " + line)
            sys.stdout.flush()
    print("%d of %d cases differ%s" % (differing, total,
                                       "; %d generations ended before the interrupt" % missed if missed else ""))
    if not args.dir:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if differing else 0


def main(args):
    """args: bin, families, sizes, repeat, timeout, dir, verbose, compare
    (None or the two bin directories), before (None or the bin directory of
    a build to time beside bin's)."""
    if args.compare:
        sys.exit(run_compare(args))
    run_timing(args)
