#!/usr/bin/env python3
"""Benchmark of flatnet: high-level nets whose expansion grows, with the time
and peak memory of the expansion; optionally beside an earlier flatnet whose
outputs must be the same byte for byte.

    python3 bench/flatnet_bench.py [--bin build/bin] [--before OLD_FLATNET]
                                   [--cases synthetic,blocks,automaton,fixtures]
                                   [--blocks 625,1000,...] [--states 625,1000,...]
                                   [--scale 1.0] [--repeat 3] [--timeout 600]
                                   [--instructions]

Cases:
- synthetic (at scale 1): one transition with 10^6 bindings, a place whose
  type has 10^3 x 10^3 values, and 10^4 transitions with 10^5 instances that
  one phantom transition synchronises (10^5 phantom partners); --scale
  shrinks or grows them.
- blocks N: a B(PN)2 program of N parallel blocks, each declaring a variable
  that its one action writes, through progcast (with named blocks and the
  reference file).
- automaton N: one automaton of N states (autocast's ring with chords, see
  autocast_bench.py), through autocast with its reference file.
- fixtures: only with --before: the high-level nets of the sources (the test
  fixtures, the box templates, the examples through their front ends) and
  small instances of the cases above.

Every timed run is `flatnet <net>` with the front end's reference file
beside it (`flatnet -p <net>` for the synthetic cases).  Each "x4" column
is the figure before it over the same figure of the same family at a
quarter of the size, when that size was run; on a loaded machine the
processor seconds and the instructions (--instructions, under callgrind)
are the figures to compare.  With --before every case is also run by the
other flatnet, plain and with "-b -p -", and every output file, the
standard error and the exit status are compared; the run ends with status
1 when any differs.  The front ends come from --bin.  Not part of the test
run.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from autocast_bench import write_project  # noqa: E402
from bench import timed  # noqa: E402

# Option sets the comparison runs; the first is the timed one.
COMPARED_OPTIONS = [[], ["-b", "-p", "-"]]
HL_REFERENCES = (".bpn2_hl_ref", ".pfa_hl_ref", ".sdl_hl_ref", ".if_hl_ref")


# ---------------------------------------------------------------------------
# Synthetic high-level nets.

def bindings(n):
    """One transition moving a pair (x, y) between two places of 10^6 values
    in all, with a guard evaluated for every binding."""
    k = max(1, int(round(n ** 0.5)))
    typ = "{0..%d} X {0..%d}" % (k - 1, k - 1)
    text = ["VOS", "HLNet", "FORMAT_N", "PL",
            '1 0@0"src"Z"%s"z"{(0,0)}"' % typ,
            '2 0@100"dst"Z"%s"' % typ,
            "TR", '1 0@50"move"g"x + y >= 0 | x = y"',
            "TP", '1<2p"{(y,x)}"', "PT", '1>1p"{(x,y)}"']
    return "\n".join(text) + "\n", k * k


def place_type(n):
    """A single place whose type has n values (10^3 x 10^3 at scale 1), marked
    on every value, and a transition reading it."""
    k = max(1, int(round(n ** 0.5)))
    text = ["VOS", "HLNet", "FORMAT_N", "PL",
            '1 0@0b"p"Z"{0..%d} X {0..%d}"z"{(0,0),(1,1)}"' % (k - 1, k - 1),
            "TR", '1 0@50"t"g"pr0(v) = 0"', "TP", '1<1p"{v}"', "PT", '1>1p"{v}"']
    return "\n".join(text) + "\n", k * k


def phantoms(n):
    """n/10 transitions of 10 instances each, all partners of one phantom
    transition: n phantom partners."""
    trans = max(1, n // 10)
    text = ["VOS", "HLNet", "FORMAT_N2", "PL", '1 0@0"p"Z"{0..9}"z"{0,1,2,3,4,5,6,7,8,9}"', '2 0@100"q"Z"{0..9}"', "TR"]
    text += ['%d %d@50' % (i, i) for i in range(1, trans + 1)]
    text += ["PTR", '1 0@200P"(%s)"' % ",".join(str(i) for i in range(1, trans + 1))]
    text += ["TP"] + ['%d<2p"{x}"' % i for i in range(1, trans + 1)]
    text += ["PT"] + ['1>%d p"{x}"' % i for i in range(1, trans + 1)]
    text += ["PTP", '1<2p"{u}"', "PPT", '1>1p"{u}"']
    return "\n".join(text) + "\n", trans * 10


SYNTHETIC = [("bindings", bindings, 10 ** 6), ("place type", place_type, 10 ** 6),
             ("phantom partners", phantoms, 10 ** 5)]


# ---------------------------------------------------------------------------
# Nets through the front ends.  Each maker writes net.hl_net and its
# reference file into a directory, or returns a reason why it cannot.

def blocks_program(n):
    body = "\n  ||\n".join("  begin var x%d : {0..1} init 0; <x%d' = 1> end" % (k, k) for k in range(n))
    return "begin\n%s\nend\n" % body


def front_end(program, args, cwd, timeout):
    env = dict(os.environ)
    env.setdefault("VOSHOME", os.path.join(ROOT, "frontends", "templates"))
    p = subprocess.run([program] + args, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=timeout)
    if p.returncode != 0:
        sys.exit("flatnet_bench: %s failed in %s (exit %d): %s" % (
            os.path.basename(program), cwd, p.returncode, p.stderr.decode(errors="replace")[-1000:]))


def make_blocks(binaries, directory, n, timeout):
    with open(os.path.join(directory, "net.b"), "w") as f:
        f.write(blocks_program(n))
    front_end(binaries["progcast"], ["net.b", "-p=net.hl_net", "-z=net.bpn2_hl_ref", "-b"], directory, timeout)


def make_automaton(binaries, directory, n, timeout):
    write_project(directory, 1, n)
    front_end(binaries["autocast"], ["p.prj", "-o", "net.hl_net", "-r", "net.pfa_hl_ref"], directory, timeout)


FAMILIES = {"blocks": ("progcast", make_blocks), "automaton": ("autocast", make_automaton)}


# ---------------------------------------------------------------------------
# Running and comparing.

def ll_size(path):
    """Places and transitions of a written low-level net."""
    counts = {"PL": 0, "TR": 0}
    section = None
    with open(path) as f:
        for line in f:
            word = line.rstrip("\n")
            if word in ("BL", "PL", "TR", "PTR", "TP", "PT", "PTP", "PPT"):
                section = word
            elif section in counts:
                counts[section] += 1
    return counts["PL"], counts["TR"]


def run_once(flatnet, directory, net, options, args):
    """Runs flatnet on a copy of the net and its reference files in a
    scratch directory; returns the exit status, the messages and the output
    files (name -> bytes)."""
    with tempfile.TemporaryDirectory(dir=args.scratch) as work:
        stem = os.path.splitext(net)[0]
        for suffix in (".hl_net",) + HL_REFERENCES:
            source = os.path.join(directory, stem + suffix)
            if os.path.exists(source):
                shutil.copy(source, work)
        before = set(os.listdir(work))
        p = subprocess.run([flatnet] + options + [os.path.basename(stem) + ".hl_net"], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=args.timeout)
        outputs = {}
        for name in sorted(set(os.listdir(work)) - before):
            with open(os.path.join(work, name), "rb") as f:
                outputs[name] = f.read()
        return p.returncode, p.stdout + p.stderr, outputs


def same_outputs(directory, net, args):
    """Names the first difference of the two flatnets' runs, or None."""
    for options in COMPARED_OPTIONS:
        a = run_once(args.flatnet, directory, net, options, args)
        b = run_once(args.before, directory, net, options, args)
        label = " ".join(options) or "(no options)"
        if a[0] != b[0]:
            return "%s: exit %d, before %d" % (label, a[0], b[0])
        if a[1] != b[1]:
            return "%s: messages differ" % label
        if sorted(a[2]) != sorted(b[2]):
            return "%s: files %s, before %s" % (label, sorted(a[2]), sorted(b[2]))
        for name in a[2]:
            if a[2][name] != b[2][name]:
                return "%s: %s differs" % (label, name)
    return None


def instructions(cmd, cwd, timeout):
    """Instructions of one run under callgrind, or None."""
    out = os.path.join(cwd, ".callgrind.out")
    p = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    if os.path.exists(out):
        os.remove(out)
    for line in p.stderr.decode(errors="replace").splitlines():
        if "refs:" in line:
            return int(line.split("refs:")[1].replace(",", ""))
    return None


class Table:
    """One line per case and size: the low-level net's size, then per
    flatnet (the one measured, and the one before when given) the median
    wall and processor seconds, the peak memory, with --instructions the
    instructions, and for each figure its ratio to the same case at a
    quarter of the size."""

    def __init__(self, args):
        self.args = args
        self.programs = [args.flatnet] + ([args.before] if args.before else [])
        self.figures = {}
        self.differences = 0
        columns = ["wall s", "x4", "cpu s", "x4", "peak MB", "x4"] + (["Minstr", "x4"] if args.instructions else [])
        head = "%-17s %7s %9s %9s " % ("case", "n", "places", "trans")
        head += "  ".join(" ".join("%7s" % c for c in columns) for _ in self.programs)
        if args.before:
            head += "  outputs (second group: before)"
        print(head)

    def ratio(self, family, n, k, value):
        quarter = self.figures.get((family, n // 4)) if n % 4 == 0 else None
        return "%7.2f" % (value / quarter[k]) if quarter and quarter[k] and value else "%7s" % "-"

    def row(self, family, n, directory, args, options=()):
        cells, figures, code = [], [], None
        for program in self.programs:
            cmd = [program] + list(options) + ["net.hl_net"]
            cpu = []
            t, peak, status, _ = timed(cmd, directory, args.repeat, args.timeout, cpu)
            if t is None:
                print("%-17s %7d   timeout" % (family, n))
                return
            code = status if code is None else code
            values = [t, statistics.median(cpu), peak / 1024.0]
            if args.instructions:
                ir = instructions(cmd, directory, args.timeout * 100)
                values.append(ir / 1e6 if ir else None)
            for v, form in zip(values, ("%.3f", "%.3f", "%.1f", "%.1f")):
                cells.append("%7s %s" % ("-" if v is None else form % v, self.ratio(family, n, len(figures), v)))
                figures.append(v)
        places, trans = ll_size(os.path.join(directory, "net.ll_net"))
        per = 4 if args.instructions else 3
        line = "%-17s %7d %9d %9d " % (family, n, places, trans)
        line += "  ".join(" ".join(cells[i * per:(i + 1) * per]) for i in range(len(self.programs)))
        if args.before:
            difference = same_outputs(directory, "net.hl_net", args)
            self.differences += difference is not None
            line += "  " + (difference or "same")
        if code != 0:
            line += "  (exit %d)" % code
        self.figures[(family, n)] = figures
        print(line)
        sys.stdout.flush()


def fixture_nets(binaries, tmp, args):
    """(label, directory, net file) of every fixture net, the examples made
    by the front ends that are built."""
    found = []
    for path in sorted(glob.glob(os.path.join(ROOT, "**", "*.hl_net"), recursive=True)):
        rel = os.path.relpath(path, ROOT)
        if rel.startswith("build"):
            continue
        found.append((rel, os.path.dirname(path), os.path.basename(path)))
    examples = os.path.join(ROOT, "examples")
    runs = [("progcast", name, [name + ".b", "-p=%s.hl_net" % name, "-z=%s.bpn2_hl_ref" % name])
            for name in ("buffer", "exchange")]
    runs.append(("autocast", "turns", ["turns.prj", "-o", "turns.hl_net", "-r", "turns.pfa_hl_ref"]))
    runs.append(("statecast", "pingpong", ["pingpong.if"]))
    for program, name, argv in runs:
        if program not in binaries:
            print("fixtures: no %s, example %s left out" % (program, name))
            continue
        directory = os.path.join(tmp, "example_" + name)
        shutil.copytree(examples, directory)
        front_end(binaries[program], argv, directory, args.timeout)
        found.append(("examples/" + name, directory, name + ".hl_net"))
    # Small instances of the benchmark cases.
    for name, gen, _ in SYNTHETIC:
        directory = os.path.join(tmp, "small_" + name.replace(" ", "_"))
        os.mkdir(directory)
        with open(os.path.join(directory, "net.hl_net"), "w") as f:
            f.write(gen(100)[0])
        found.append(("small " + name, directory, "net.hl_net"))
    for family, (program, make) in FAMILIES.items():
        if program in binaries:
            directory = os.path.join(tmp, "small_" + family)
            os.mkdir(directory)
            make(binaries, directory, 20, args.timeout)
            found.append(("small " + family, directory, "net.hl_net"))
    return found


def compare_fixtures(binaries, tmp, args):
    nets = fixture_nets(binaries, tmp, args)
    differences = 0
    for label, directory, net in nets:
        difference = same_outputs(directory, net, args)
        if difference:
            differences += 1
            print("fixture %s: %s" % (label, difference))
    print("fixtures: %d nets, %d option sets each, %d differ" % (len(nets), len(COMPARED_OPTIONS), differences))
    return differences


def sizes(text):
    return [int(s) for s in text.split(",") if s]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    ap.add_argument("--before", help="an earlier flatnet to time and compare outputs with")
    ap.add_argument("--cases", default="synthetic,blocks,automaton,fixtures")
    ap.add_argument("--blocks", default="625,1000,2500,4000,10000")
    ap.add_argument("--states", default="625,1000,2500,4000,10000")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--instructions", action="store_true",
                    help="also count each run's instructions under callgrind (repeatable on a loaded machine)")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    args.flatnet = os.path.join(bindir, "flatnet")
    if not os.access(args.flatnet, os.X_OK):
        sys.exit("flatnet_bench: no flatnet in %s" % args.bin)
    if args.before:
        args.before = os.path.abspath(args.before)
        if not os.access(args.before, os.X_OK):
            sys.exit("flatnet_bench: %s is not a program" % args.before)
    binaries = {p: os.path.join(bindir, p) for p in ("progcast", "autocast", "statecast")
                if os.access(os.path.join(bindir, p), os.X_OK)}
    cases = args.cases.split(",")
    table = Table(args)
    with tempfile.TemporaryDirectory() as tmp:
        args.scratch = tmp
        if "synthetic" in cases:
            for name, gen, size in SYNTHETIC:
                directory = tempfile.mkdtemp(dir=tmp)
                text, n = gen(max(1, int(size * args.scale)))
                with open(os.path.join(directory, "net.hl_net"), "w") as f:
                    f.write(text)
                table.row(name, n, directory, args, ["-p"])
                shutil.rmtree(directory)
        for family, (program, make) in FAMILIES.items():
            if family not in cases:
                continue
            if program not in binaries:
                print("%s: no %s in %s" % (family, program, args.bin))
                continue
            for n in sizes(args.blocks if family == "blocks" else args.states):
                directory = tempfile.mkdtemp(dir=tmp)
                make(binaries, directory, n, args.timeout)
                table.row(family, n, directory, args)
                shutil.rmtree(directory)
        differences = table.differences
        if args.before and "fixtures" in cases:
            differences += compare_fixtures(binaries, tmp, args)
    if differences:
        sys.exit(1)


if __name__ == "__main__":
    main()
