#!/usr/bin/env python3
"""vorga at scale: every mode on prefixes of dining philosophers, the token
ring and distributed mutual exclusion, timed and compared with another build.

    python3 bench/vorga_bench.py --prefixes DIR [--bin build/bin]
        [--baseline OLD/bin] [--families phil,ring,dme] [--sizes 3334,33334]
        [--cases dl,r,...] [--repeat 3] [--timeout 600] [--work DIR]

DIR holds the prefixes written by trelmik -c -m: phil<n>.mci, ring<n>.mci
(n philosophers / stations; about 3n events) and dme<n>.mci (n cells; DME
sizes are given as cell counts, e.g. --sizes 5,8).  The question files and
the net files with exit places that -d reads are written into the work
directory.  For each family, size and case the table shows events, CPU
seconds (median of user plus system), peak memory, microseconds and bytes
per event, the answer and, with --baseline, the baseline's figures and
whether standard output (times masked), the result file, standard error and
the exit code are the same byte for byte.  Not part of the tests.
"""
import argparse
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile

GNU_TIME = "/usr/bin/time"


# ------------------------------------------------------------------ questions
# Each case: (name, options before the mci file, kind of data file, builder).
# A builder takes the family's size and returns the data file's text.

def phil_cases():
    allleft = lambda n: ", ".join("hasleft%d" % i for i in range(n)) + "\n"
    after_eat0 = lambda n: "eat0, " + ", ".join(
        x for i in range(2, n) for x in ("think%d" % i, "fork%d" % i)) + ", think1\n"
    return [
        ("dl", [], None, None),
        ("dl!1", ["-!1"], None, None),
        ("dlM1", ["-M1"], None, None),
        ("dlsM2", ["-s", "-M2"], None, None),
        ("dlt", ["-t"], None, None),
        ("dl-d", ["-d"], "ll_net", None),
        ("dl-di", ["-i", "-d"], "ll_net", None),
        ("dl-d!1", ["-!1", "-d"], "ll_net", None),
        ("r", ["-r"], "r", allleft),
        ("r!0", ["-!0", "-r"], "r", allleft),
        ("rM1", ["-M1", "-r"], "r", allleft),
        ("rsM3", ["-s", "-M3", "-r"], "r", allleft),
        ("r-eat0", ["-r"], "r", after_eat0),
        ("c", ["-c"], "c", lambda n: "eat0\n"),
        ("c-no", ["-c"], "c", lambda n: "eat0, eat1\n"),
        ("c02", ["-c"], "c", lambda n: "eat0, eat2\n"),
        ("c02!0", ["-!0", "-c"], "c", lambda n: "eat0, eat2\n"),
        ("csM2", ["-s", "-M2", "-c"], "c", lambda n: "eat0, eat2\n"),
        ("ct", ["-t", "-c"], "c", lambda n: "eat0\n"),
        ("e", ["-e"], "e", lambda n: "eat0+eat1>=1\n"),
        ("e-no", ["-e"], "e", lambda n: "eat0+eat2>=2\nhasleft1=1\n"),
        ("m2", ["-m"], "m", lambda n: "eat0, eat1\n"),
        ("m2!1", ["-!1", "-m"], "m", lambda n: "eat0, eat1\n"),
        ("m2!0", ["-!0", "-m"], "m", lambda n: "eat0, eat1\n"),
        ("m3", ["-m"], "m", lambda n: "eat0, eat1, eat2\n"),
        ("m3s", ["-s", "-m"], "m", lambda n: "eat0, eat1, eat2\n"),
    ]


def ring_cases():
    return [
        ("dl", [], None, None),
        ("dl!1", ["-!1"], None, None),
        ("dlM1", ["-M1"], None, None),
        ("dlsM2", ["-s", "-M2"], None, None),
        ("dl-d", ["-d"], "ll_net", None),
        ("dl-di", ["-i", "-d"], "ll_net", None),
        ("r", ["-r"], "r", lambda n: "token1, " + ", ".join("idle%d" % i for i in range(n)) + "\n"),
        ("r!0", ["-!0", "-r"], "r", lambda n: "token1, " + ", ".join("idle%d" % i for i in range(n)) + "\n"),
        ("rM1", ["-M1", "-r"], "r", lambda n: "token1, " + ", ".join("idle%d" % i for i in range(n)) + "\n"),
        ("rsM3", ["-s", "-M3", "-r"], "r", lambda n: "token1, " + ", ".join("idle%d" % i for i in range(n)) + "\n"),
        ("c", ["-c"], "c", lambda n: "crit0\n"),
        ("c-no", ["-c"], "c", lambda n: "crit0, crit1\n"),
        ("csM2", ["-s", "-M2", "-c"], "c", lambda n: "crit0, crit1\n"),
        ("e", ["-e"], "e", lambda n: "crit0+crit1>=1\n"),
        ("e-no", ["-e"], "e", lambda n: "crit0+crit1>=2\n"),
        ("m2", ["-m"], "m", lambda n: "crit0, crit1\n"),
        ("m2!1", ["-!1", "-m"], "m", lambda n: "crit0, crit1\n"),
        ("m2!0", ["-!0", "-m"], "m", lambda n: "crit0, crit1\n"),
        ("m3", ["-m"], "m", lambda n: "crit0, crit1, crit2\n"),
        ("m3s", ["-s", "-m"], "m", lambda n: "crit0, crit1, crit2\n"),
    ]


def dme_cases():
    return [
        ("dl", [], None, None),
        ("dl!1", ["-!1"], None, None),
        ("dlM1", ["-M1"], None, None),
        ("dlsM2", ["-s", "-M2"], None, None),
        ("dl-d", ["-d"], "ll_net", None),
        ("c", ["-c"], "c", lambda n: "crit0\n"),
        ("c-no", ["-c"], "c", lambda n: "crit0, crit1\n"),
        ("csM2", ["-s", "-M2", "-c"], "c", lambda n: "crit0, crit1\n"),
        ("e", ["-e"], "e", lambda n: "crit0+crit1>=1\n"),
        ("e-no", ["-e"], "e", lambda n: "crit0+crit1>=2\n"),
        ("m2", ["-m"], "m", lambda n: "crit0, crit1\n"),
        ("m2!0", ["-!0", "-m"], "m", lambda n: "crit0, crit1\n"),
        ("m3", ["-m"], "m", lambda n: "crit0, crit1, crit2\n"),
        ("m3s", ["-s", "-m"], "m", lambda n: "crit0, crit1, crit2\n"),
    ]


FAMILIES = {"phil": phil_cases, "ring": ring_cases, "dme": dme_cases}
DEFAULT_SIZES = {"phil": [3334, 33334, 333334], "ring": [3334, 33334, 333334], "dme": [7, 8, 9, 10]}

# Exit places (-d): the initial marking of each family, so that its terminal
# inequality covers a part of every prefix; a few entry places besides.
EXIT = {"phil": re.compile(r'^(think|fork)\d+$'), "ring": re.compile(r'^(idle\d+|token0)$'),
        "dme": re.compile(r'^(idle\d+|npend\d+|tok0|ntok\d+)$')}
ENTRY = {"phil": re.compile(r'^eat\d+$'), "ring": re.compile(r'^crit\d+$'), "dme": re.compile(r'^want\d+$')}


def exit_net(src, dst, family):
    """The family's net file with the header vorga's terminal-place reader
    expects and the exit ("x") and entry ("e") marks on place lines."""
    with open(src) as f:
        lines = f.read().split("\n")
    out, in_places = [], False
    for i, line in enumerate(lines):
        if i == 1 and line == "PlainNet":
            line = "PetriBox"
        if line == "PL":
            in_places = True
        elif line == "TR":
            in_places = False
        elif in_places:
            m = re.match(r'^\d+"([^"]*)"', line)
            if m and EXIT[family].match(m.group(1)):
                line += " x"
            elif m and ENTRY[family].match(m.group(1)):
                line += " e"
        out.append(line)
    with open(dst, "w") as f:
        f.write("\n".join(out))


# ------------------------------------------------------------------ random nets

def random_net(rng, components, states, transitions, sync):
    """A 1-safe net of state machines with one token each; a transition moves
    the tokens of one to `sync` components.  Returns (net text, place names)."""
    places = ["c%ds%d" % (c, s) for c in range(components) for s in range(states)]
    marking = {"c%ds0" % c for c in range(components)}
    trans = []
    for t in range(transitions):
        comps = rng.sample(range(components), rng.randint(1, min(sync, components)))
        pre = ["c%ds%d" % (c, rng.randrange(states)) for c in comps]
        post = ["c%ds%d" % (c, rng.randrange(states)) for c in comps]
        trans.append(("t%d" % t, pre, post))
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from nets import vos
    return vos(places, trans, marking), places


def random_questions(rng, places, comps, states):
    """(name, options, kind, text) for every mode on one random net."""
    qs = []
    some = lambda k: rng.sample(places, min(k, len(places)))
    state = ", ".join("c%ds%d" % (c, rng.randrange(states)) for c in range(comps))
    cover = ", ".join(some(rng.randint(1, 3)))
    two = ", ".join(some(2))
    more = ", ".join(some(rng.randint(3, 4)))
    cons = []
    for _ in range(rng.randint(1, 3)):
        a, b = some(2)
        cons.append("%d*%s+%d*%s%s%d" % (rng.randint(-2, 2) or 1, a, rng.randint(1, 2), b,
                                         rng.choice(["<=", "<", "=", ">", ">="]), rng.randint(0, 2)))
    ext = "\n".join(cons) + "\n"
    opts = [[], ["-!"], ["-!1"], ["-!5"], ["-M1"], ["-M2"], ["-s", "-M2"], ["-s", "-M3"], ["-M0", "-s"], ["-M4"],
            ["-M7"], ["-t"], ["-t", "-!0"], ["-t", "-M1"], ["-t", "-s", "-M2"]]
    for o in opts:
        qs.append(("dl", o, None, None))
        qs.append(("r", o, "r", state))
        qs.append(("c", o, "c", cover))
    for o in [[], ["-!0"], ["-t"], ["-t", "-!0"]]:
        qs.append(("e", o, "e", ext))
    for o in [[], ["-s"], ["-!0"], ["-!1"], ["-!3"], ["-t"], ["-t", "-s"], ["-!0", "-t"]]:
        qs.append(("m2", o, "m", two))
        qs.append(("m", o, "m", more))
    return qs


def box_net(text, places, rng):
    """The net with the terminal-place reader's header and random exit and
    entry marks."""
    kinds = {p: rng.choice(["", "", "x", "x", "e"]) for p in places}
    out = []
    for i, line in enumerate(text.split("\n")):
        if i == 1:
            line = "PetriBox"
        m = re.match(r'^\d+"([^"]*)"', line)
        if m and m.group(1) in kinds:
            line += kinds[m.group(1)]
        out.append(line)
    return "\n".join(out)


def random_compare(args, new, old):
    import random
    rng = random.Random(args.seed)
    work = args.work or tempfile.mkdtemp(prefix="vorga_random")
    os.makedirs(work, exist_ok=True)
    trelmik = os.path.join(os.path.abspath(args.baseline), "trelmik")
    runs = differ = nets = 0
    for k in range(args.random):
        comps, states = rng.randint(2, 7), rng.randint(2, 4)
        text, places = random_net(rng, comps, states, rng.randint(comps, 3 * comps + 3), rng.randint(1, 3))
        base = os.path.join(work, "n%d" % k)
        with open(base + ".ll_net", "w") as f:
            f.write(text)
        erv = ["-@"] if k % 2 else []
        subprocess.run([trelmik, "-c"] + erv + ["-m=" + base + ".mci", base + ".ll_net"], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if not os.path.exists(base + ".mci") or mci_events(base + ".mci") > 3000:
            continue
        nets += 1
        with open(base + ".box", "w") as f:
            f.write(box_net(text, places, rng))
        qs = random_questions(rng, places, comps, states)
        for o in [[], ["-M1"], ["-s", "-M2"], ["-!1"], ["-t"], ["-i"], ["-i", "-M1"], ["-t", "-M1"]]:
            qs.append(("d", o, "d", None))
        for name, opts, kind, data in qs:
            argv = list(opts)
            if kind == "d":
                argv += ["-d", base + ".box"]
            elif kind:
                path = os.path.join(work, "q.%s" % kind)
                with open(path, "w") as f:
                    f.write(data)
                argv += ["-" + kind, path]
            argv.append(base + ".mci")
            a, b = run(new, argv, work, args.timeout), run(old, argv, work, args.timeout)
            runs += 1
            if a is None or b is None or a[2:] != b[2:]:
                differ += 1
                print("DIFFERENT: n%d %s %s" % (k, name, " ".join(argv)))
                sys.stdout.flush()
    print("random nets: %d prefixes, %d runs, %d different" % (nets, runs, differ))
    if differ:
        sys.exit(1)


def mci_events(path):
    with open(path, "rb") as f:
        return struct.unpack("<II", f.read(8))[1]


# ------------------------------------------------------------------ running

TIMES = re.compile(rb"\d+\.\d\d sec\.")


def run(prog, args, work, timeout):
    """One run: (cpu seconds, peak KiB, exit code, masked stdout, result bytes, stderr) or None on timeout."""
    res = os.path.join(work, "result.txt")
    if os.path.exists(res):
        os.unlink(res)
    memfile = os.path.join(work, ".mem")
    cmd = [GNU_TIME, "-f", "%U %S %M", "-o", memfile, prog] + args + [res]
    try:
        p = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                           start_new_session=True)
    except subprocess.TimeoutExpired:
        return None
    with open(memfile) as f:
        last = f.read().split("\n")
        fields = [l for l in last if l.strip()][-1].split()
    cpu = float(fields[0]) + float(fields[1])
    result = b""
    if os.path.exists(res):
        with open(res, "rb") as f:
            result = f.read()
    return cpu, int(fields[2]), p.returncode, TIMES.sub(b"#.## sec.", p.stdout), result, p.stderr


def answer(stdout):
    for line in stdout.decode(errors="replace").split("\n")[::-1]:
        if line.startswith("the ") or line.startswith("places "):
            return line.replace("the system ", "").replace("the marking ", "").replace("places ", "")[:16]
    return "-"


def explored(stdout):
    m = re.findall(rb"(\d+) compatible vectors explored", stdout)
    return int(m[-1]) if m else -1


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin"))
    ap.add_argument("--baseline", help="bin directory of another build, run on the same questions")
    ap.add_argument("--prefixes")
    ap.add_argument("--families", default="phil,ring,dme")
    ap.add_argument("--sizes", help="sizes for every family given")
    ap.add_argument("--cases", help="case names (default: all)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--work")
    ap.add_argument("--random", type=int, default=0,
                    help="compare with --baseline on this many random nets (prefixes by its trelmik) instead")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    new = os.path.join(os.path.abspath(args.bin), "vorga")
    old = os.path.join(os.path.abspath(args.baseline), "vorga") if args.baseline else None
    if args.random:
        if not old:
            sys.exit("vorga_bench: --random needs --baseline")
        random_compare(args, new, old)
        return
    work = args.work or tempfile.mkdtemp(prefix="vorga_bench")
    os.makedirs(work, exist_ok=True)
    only = set(args.cases.split(",")) if args.cases else None
    print("%-5s %7s %-7s %8s %8s %8s %8s %10s %-12s %s" % (
        "fam", "size", "case", "events", "CPU s", "peak MB", "us/ev", "explored", "answer",
        "baseline CPU s / peak MB / us/ev, same" if old else ""))
    mismatches = 0
    for fam in args.families.split(","):
        sizes = [int(s) for s in args.sizes.split(",")] if args.sizes else DEFAULT_SIZES[fam]
        for n in sizes:
            base = os.path.join(args.prefixes, "%s%d" % (fam, n))
            mci = base + ".mci"
            if not os.path.exists(mci):
                print("%-5s %7d   no prefix %s" % (fam, n, mci))
                continue
            events = mci_events(mci)
            for name, opts, kind, build in FAMILIES[fam]():
                if only and name not in only:
                    continue
                data = []
                if kind == "ll_net":
                    path = os.path.join(work, "%s%d.x.ll_net" % (fam, n))
                    if not os.path.exists(path):
                        exit_net(base + ".ll_net", path, fam)
                    data = [path]
                elif kind:
                    path = os.path.join(work, "%s%d.%s.%s" % (fam, n, name, kind))
                    with open(path, "w") as f:
                        f.write(build(n))
                    data = [path]
                argv = opts + data + [mci]
                cpus, peaks, cpus_old, peaks_old, outs, outs_old = [], [], [], [], None, None
                timeout = False
                for _ in range(args.repeat):
                    # Old and new interleaved, so that the load of the machine
                    # falls on both alike.
                    r = run(new, argv, work, args.timeout)
                    if r is None:
                        timeout = True
                        break
                    cpus.append(r[0])
                    peaks.append(r[1])
                    outs = r[2:]
                    if old:
                        ro = run(old, argv, work, args.timeout)
                        if ro is None:
                            cpus_old.append(float("inf"))
                            break
                        cpus_old.append(ro[0])
                        peaks_old.append(ro[1])
                        outs_old = ro[2:]
                if timeout:
                    print("%-5s %7d %-7s %8d  timeout after %.0f s" % (fam, n, name, events, args.timeout))
                    sys.stdout.flush()
                    continue
                cpu = statistics.median(cpus)
                peak = max(peaks) / 1024
                line = "%-5s %7d %-7s %8d %8.2f %8.1f %8.2f %10d %-12s" % (
                    fam, n, name, events, cpu, peak, cpu * 1e6 / events, explored(outs[1]), answer(outs[1]))
                if old:
                    if outs_old is None:
                        line += " timeout"
                    else:
                        co = statistics.median(cpus_old)
                        same = outs == outs_old
                        mismatches += not same
                        line += " %8.2f %8.1f %8.2f %s" % (co, max(peaks_old) / 1024, co * 1e6 / events,
                                                           "same" if same else "DIFFERENT")
                print(line)
                sys.stdout.flush()
    if old and mismatches:
        print("%d case(s) differ from the baseline" % mismatches)
        sys.exit(1)


if __name__ == "__main__":
    main()
