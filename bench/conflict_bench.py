#!/usr/bin/env python3
"""Benchmark of trelmik on conflict-rich nets: the net conflict48 of the
shared nets, nets that autocast and flatnet make from random automata
projects (bench/automata.py), and the families of bench/classic.py, each
under McMillan's order (-c) and the ERV order (-@c), against dining
philosophers at 10^5 events measured in the same run.

    python3 bench/conflict_bench.py [--bin build/bin] [--old OLD/bin]
                                    [--front BIN] [--random 20]
                                    [--classic all|none|name,...] [--no-random]
                                    [--orders mc,erv] [--repeat 3]
                                    [--timeout 600] [--conflict48 NET]

For every net and order it prints |E|, the loop time (trelmik -t, processor
time), the processor time of the whole run less that of reading the net
(a run on the same net stopped at its first event by -x=1), both per event, the peak resident memory and
the ratio of the time per event to the philosophers' figure of the same
order (McMillan: 10^5 events; ERV: the largest net below its limit of 65534
transitions).  With --old the same runs of a second build go before each
row (a run that passes the timeout is shown as such) and the .mci files of
both are compared.  The closing lines give the largest ratio of each order
among the rows whose loop took at least 0.05 s: trelmik's loop clock ticks
in 0.01 s, too coarse to rank shorter loops.

The random nets are the first --random seeds, from 1 on, whose McMillan
prefix has between 10^4 and 2*10^6 events and whose ERV prefix has at least
10^3 (so that both orders have something to measure).  autocast and flatnet
come from --front (default: --bin); VOSHOME defaults to the source tree's
templates.  Not part of the tests.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import timed  # noqa: E402
from nets import philosophers  # noqa: E402
import automata  # noqa: E402
import classic  # noqa: E402

ORDERS = {"mc": ["-c"], "erv": ["-@c"]}
# trelmik reports its loop time in ticks of 0.01 s: a shorter loop than this
# is too coarse a figure to rank nets by.
MIN_TIMED = 0.05
MIN_MC, MAX_MC, MIN_ERV = 10 ** 4, 2 * 10 ** 6, 10 ** 3


def parse(out):
    m = re.search(rb"\|E\|=\s*(\d+).*?time:\s*([0-9.]+) s", out, re.S)
    return (int(m.group(1)), float(m.group(2))) if m else (None, None)


class Runner:
    def __init__(self, binary, tmp, repeat, timeout):
        self.binary, self.tmp, self.repeat, self.timeout = binary, tmp, repeat, timeout
        self.read_cost = {}

    def read(self, net):
        """Processor time of reading and preparing the net: a run stopped at
        its first event (-x=1)."""
        if net not in self.read_cost:
            cpu = []
            timed([self.binary, "-c", "-x=1", net], self.tmp, max(self.repeat, 3), self.timeout, cpu)
            self.read_cost[net] = statistics.median(cpu) if cpu else 0.0
        return self.read_cost[net]

    def run(self, net, opts, mci=None):
        cmd = [self.binary] + opts + ["-t"] + (["-m=" + mci] if mci else []) + [net]
        cpu, loops = [], []
        events, peak = None, 0
        runs = self.repeat
        while len(loops) < runs:
            wall, p, code, out = timed(cmd, self.tmp, 1, self.timeout, cpu)
            if wall is None:
                return None
            if code != 0:
                return {"error": code}
            events, loop = parse(out)
            loops.append(loop)
            peak = max(peak, p)
            if len(loops) == self.repeat and statistics.median(cpu) < 1.0:
                runs = 3 * self.repeat  # short runs: more of them for steadier medians
        c = max(statistics.median(cpu) - self.read(net), 0.0)
        e = max(events, 1)
        return {"events": events, "loop": statistics.median(loops), "cpu": c, "peak": peak,
                "loop_us": 1e6 * statistics.median(loops) / e, "cpu_us": 1e6 * c / e}


def front_end(front, directory, seed, timeout):
    env = dict(os.environ)
    env.setdefault("VOSHOME", os.path.join(HERE, "..", "frontends", "templates"))
    project = automata.write_project(directory, seed)
    for cmd in ([os.path.join(front, "autocast"), project, "-o", "p.hl_net", "-r", "p.pfa_hl_ref"],
                [os.path.join(front, "flatnet"), "p.hl_net"]):
        p = subprocess.run(cmd, cwd=directory, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=timeout)
        if p.returncode != 0:
            return None
    return os.path.join(directory, "p.ll_net")


def prefix_size(binary, net, opts, limit, timeout):
    try:
        p = subprocess.run([binary] + opts + ["-t", "-x=%d" % limit, net], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return parse(p.stdout)[0] if p.returncode == 0 else None


def random_nets(args, new_bin, tmp):
    nets, seed = [], 0
    while len(nets) < args.random and seed < 50 * args.random:
        seed += 1
        d = os.path.join(tmp, "auto%d" % seed)
        os.makedirs(d)
        net = front_end(args.front, d, seed, args.timeout)
        if net is None:
            continue
        mc = prefix_size(new_bin, net, ["-c"], MAX_MC, args.timeout)
        if mc is None or mc < MIN_MC:
            continue
        erv = prefix_size(new_bin, net, ["-@c"], MAX_MC, args.timeout)
        if erv is None or erv < MIN_ERV:
            continue
        nets.append(("auto%d" % seed, net))
    return nets


def same_file(a, b):
    try:
        with open(a, "rb") as f, open(b, "rb") as g:
            return f.read() == g.read()
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--old", help="a second build's bin directory, run before each row")
    ap.add_argument("--front", help="bin directory of autocast and flatnet (default --bin)")
    ap.add_argument("--conflict48", default=os.path.join(HERE, "..", "..", "shared", "nets", "conflict48.ll_net"),
                    help="the net conflict48 (default: ../shared/nets/ from the project root)")
    ap.add_argument("--random", type=int, default=20)
    ap.add_argument("--no-random", action="store_true")
    ap.add_argument("--classic", default="all")
    ap.add_argument("--orders", default="mc,erv")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600)
    args = ap.parse_args()
    new_bin = os.path.join(os.path.abspath(args.bin), "trelmik")
    old_bin = os.path.join(os.path.abspath(args.old), "trelmik") if args.old else None
    args.front = os.path.abspath(args.front or args.bin)
    orders = args.orders.split(",")
    with tempfile.TemporaryDirectory() as tmp:
        new = Runner(new_bin, tmp, args.repeat, args.timeout)
        old = Runner(old_bin, tmp, args.repeat, args.timeout) if old_bin else None

        def net_file(name, text):
            path = os.path.join(tmp, name + ".ll_net")
            with open(path, "w") as f:
                f.write(text)
            return path

        # The reference: philosophers at 10^5 events (ERV: below 65534 transitions).
        reference = {}
        for order, n in (("mc", 33333), ("erv", 21844)):
            if order not in orders:
                continue
            r = new.run(net_file("dph%d" % n, philosophers(n)), ORDERS[order])
            reference[order] = r
            print("reference %-3s philosophers n=%d: |E|=%d, loop %.3f s = %.3f us/event, run less reading"
                  " %.3f s = %.3f us/event, peak %d KiB" % (order, n, r["events"], r["loop"], r["loop_us"], r["cpu"],
                                                            r["cpu_us"], r["peak"]))
        print()
        nets = []
        shared = args.conflict48
        if os.path.exists(shared):
            nets.append(("conflict48", os.path.abspath(shared)))
        if args.classic != "none":
            chosen = None if args.classic == "all" else set(args.classic.split(","))
            for name, gen, sizes in classic.FAMILIES:
                if chosen is None or name in chosen:
                    nets += [("%s%d" % (name, n), net_file("%s%d" % (name, n), gen(n))) for n in sizes]
        if not args.no_random and args.random > 0:
            nets += random_nets(args, new_bin, tmp)

        head = "%-18s %-3s %9s" % ("net", "ord", "|E|")
        cols = "%8s %8s %8s %9s"
        if old:
            head += " | old " + cols % ("loop s", "loop us", "cpu us", "peak KiB")
        head += " | new " + cols % ("loop s", "loop us", "cpu us", "peak KiB") + " | x dph loop, cpu"
        print(head)
        worst = {}
        untimed = 0
        for name, net in nets:
            for order in orders:
                mci_new = os.path.join(tmp, "new.mci")
                r = new.run(net, ORDERS[order], mci_new)
                row = "%-18s %-3s" % (name, order)
                if r is None or "error" in r:
                    print(row, "new: %s" % ("timeout" if r is None else "exit %d" % r["error"]))
                    continue
                row += " %9d" % r["events"]
                if old:
                    mci_old = os.path.join(tmp, "old.mci")
                    o = old.run(net, ORDERS[order], mci_old)
                    if o is None:
                        row += " | old " + "%36s" % ("timeout (%g s)" % args.timeout)
                    elif "error" in o:
                        row += " | old " + "%36s" % ("exit %d" % o["error"])
                    else:
                        row += " | old " + cols % ("%.2f" % o["loop"], "%.2f" % o["loop_us"], "%.2f" % o["cpu_us"],
                                                   o["peak"])
                        if not same_file(mci_old, mci_new):
                            row += " MCI DIFFERS"
                ref = reference.get(order)
                ratios = (r["loop_us"] / ref["loop_us"] if ref and ref["loop_us"] > 0 else float("nan"),
                          r["cpu_us"] / ref["cpu_us"] if ref and ref["cpu_us"] > 0 else float("nan"))
                if r["loop"] < MIN_TIMED:
                    untimed += 1
                elif ratios[0] > worst.get(order, (0.0, ""))[0]:
                    worst[order] = (ratios[0], name)
                row += " | new " + cols % ("%.2f" % r["loop"], "%.2f" % r["loop_us"], "%.2f" % r["cpu_us"], r["peak"])
                row += " | %5.2f %5.2f" % ratios
                print(row)
                sys.stdout.flush()
        print()
        for order, (ratio, name) in sorted(worst.items()):
            print("largest loop time per event against philosophers, %s: %.2fx (%s)" % (order, ratio, name))
        if untimed:
            print("(%d rows whose loop took under %.2f s, a few ticks of the 0.01 s clock, are left out of these)"
                  % (untimed, MIN_TIMED))


if __name__ == "__main__":
    main()
