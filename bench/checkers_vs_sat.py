#!/usr/bin/env python3
"""The deadlock checkers against a SAT-based check of the same prefix, on
classic-style families of conflict-rich nets.

    python3 bench/checkers_vs_sat.py [--bin build-rel/bin]
        [--nets key:4,key_sync:3,...] [--checkers dlbacktrack,velcheck,vorga]
        [--timeout 60] [--minisat minisat] [--keep DIR] [--random N [--seed S]]

For every net, trelmik makes the ERV prefix (-@ -c); dlbacktrack, velcheck
(-v) and vorga decide deadlock on it; and the prefix is encoded as a CNF
formula that is satisfiable exactly when some configuration of the prefix
leads to a dead marking, which minisat decides.  The encoding:

- one variable per event that is not a cut-off (the configuration C);
- causal closure: an event of C implies the pre-event of each condition of
  its preset;
- conflict: at most one consumer of each condition is in C (pairwise for a
  few consumers, a sequential counter for more);
- one variable per condition that some event consumes, "the condition is in
  the cut of C", forced true when its pre-event is in C (or it is initial)
  and none of its consumers is;
- deadlock: every event (cut-offs included) has a condition of its preset
  outside the cut.  By completeness every transition enabled at the marking
  of C shows as such an event, so the formula is satisfiable iff a dead
  marking is reachable.

The first table shows, per net, the prefix's events and cut-offs, the
processor time (user and system) of each checker and its verdict (dl = a
deadlock is reachable, free = none), the time of the encoding (in this
script, Python) and of minisat, the CNF's size and minisat's verdict.  The
second one shows the search steps of each checker, per event, and the time
per step: velcheck's choice points and truth assignments (-v), vorga's
compatible vectors explored, and dlbacktrack's steps, which it does not
print: it reads the processor clock once every 1024 steps, so a second run
under `perf stat` counts them to within 1024 (--no-steps leaves that run
out).  A verdict that differs from the SAT verdict is
printed as a MISMATCH line.  With --random N, no table: the verdicts of
the checkers and of the SAT check are compared on N small random nets (the
state machines of bench/vorga_bench.py, McMillan's and ERV prefixes in
turn).  Not part of the tests.
"""
import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classic import dph_host, gas_station  # noqa: E402
from nets import dme, vos  # noqa: E402


# ------------------------------------------------------------------ nets
# Families in the style of the classic unfolding benchmarks that bench/ did
# not have yet.  Each process is a state machine with one token and shared
# variables are one place per value, so every net is 1-safe.

def key(n, synchronous=False):
    """A keyboard of n keys scanned by one controller that hands the key
    codes to a display through a one-slot buffer.  A key is pressed at any
    time and stays down until the controller has taken its code; the
    controller visits the keys in a ring, at each key either finding it up
    (reading its state, which races with a press) or taking its code when the
    buffer is free; the display empties the buffer and may ask the controller
    to restart the scan at key 0 (a choice against the scan).  In the
    asynchronous variant a pressed key first posts a request that the
    controller later accepts and the key then acknowledges; in the
    synchronous one the controller takes the code in one step with the key,
    which the user then lifts."""
    places, trans = ["bufempty", "buffull", "dispidle", "dispshow", "restart", "norestart"], []
    m = {"bufempty", "dispidle", "norestart", "scan0"}
    for i in range(n):
        places += ["up%d" % i, "down%d" % i, "scan%d" % i, "got%d" % i]
        m.add("up%d" % i)
        if synchronous:
            places.append("held%d" % i)
        else:
            places += ["req%d" % i, "ack%d" % i, "wait%d" % i]
    for i in range(n):
        j = (i + 1) % n
        trans.append(("press%d" % i, ["up%d" % i], ["down%d" % i]))
        trans.append(("skip%d" % i, ["scan%d" % i, "up%d" % i, "norestart"], ["scan%d" % j, "up%d" % i, "norestart"]))
        if synchronous:
            trans.append(("take%d" % i, ["scan%d" % i, "down%d" % i, "bufempty"], ["got%d" % i, "held%d" % i, "buffull"]))
            trans.append(("lift%d" % i, ["held%d" % i], ["up%d" % i]))
        else:
            trans.append(("post%d" % i, ["down%d" % i], ["req%d" % i, "wait%d" % i]))
            trans.append(("take%d" % i, ["scan%d" % i, "req%d" % i, "bufempty"], ["got%d" % i, "ack%d" % i, "buffull"]))
            trans.append(("release%d" % i, ["wait%d" % i, "ack%d" % i], ["up%d" % i]))
        trans.append(("next%d" % i, ["got%d" % i], ["scan%d" % j]))
        trans.append(("restarted%d" % i, ["scan%d" % i, "restart"], ["scan0", "norestart"]))
    trans.append(("show", ["buffull", "dispidle"], ["bufempty", "dispshow"]))
    trans.append(("done", ["dispshow"], ["dispidle"]))
    trans.append(("askrestart", ["dispshow", "norestart"], ["dispidle", "restart"]))
    return vos(places, trans, m)


def key_sync(n):
    return key(n, synchronous=True)


def ftp(n, synchronous=False, files=2, slots=2):
    """File transfer sessions of n clients with a server that keeps `slots`
    connections (any free one is taken, a choice) and shares one data
    channel among them, which may lose a block.  A client logs in (the
    server accepts or refuses it, a choice), asks for one of `files` files or
    logs out; the server sends the file in two blocks over the data channel,
    each acknowledged, and sends a lost block again after its time-out.  In
    the asynchronous variant the control messages travel through a one-slot
    channel per client that may lose them (the client then times out and
    starts again); in the synchronous one client and server exchange each
    control message in one step."""
    places, trans = ["dempty", "dlost"], []
    m = {"dempty"}
    places += ["slot%d" % k for k in range(slots)]
    m |= {"slot%d" % k for k in range(slots)}
    for c in range(n):
        places += ["cidle%d" % c, "clogin%d" % c, "cin%d" % c, "cget%d" % c, "cblk%d" % c, "cdone%d" % c,
                   "sserve%d" % c, "ssend0_%d" % c, "ssend1_%d" % c, "swait0_%d" % c, "swait1_%d" % c,
                   "dfull0_%d" % c, "dfull1_%d" % c, "dack%d" % c]
        places += ["sfile%d_%d" % (c, f) for f in range(files)]
        places += ["held%d_%d" % (c, k) for k in range(slots)]
        m.add("cidle%d" % c)
        if not synchronous:
            places += ["qlogin%d" % c, "qok%d" % c, "qno%d" % c, "qbye%d" % c, "qlost%d" % c, "qfree%d" % c]
            places += ["qget%d_%d" % (c, f) for f in range(files)]
            m.add("qfree%d" % c)
    for c in range(n):
        if synchronous:
            for k in range(slots):
                trans.append(("login%d_%d" % (c, k), ["cidle%d" % c, "slot%d" % k],
                              ["cin%d" % c, "sserve%d" % c, "held%d_%d" % (c, k)]))
            trans.append(("refuse%d" % c, ["cidle%d" % c], ["clogin%d" % c]))
            trans.append(("retry%d" % c, ["clogin%d" % c], ["cidle%d" % c]))
            for f in range(files):
                trans.append(("get%d_%d" % (c, f), ["cin%d" % c, "sserve%d" % c], ["cget%d" % c, "sfile%d_%d" % (c, f)]))
            for k in range(slots):
                trans.append(("bye%d_%d" % (c, k), ["cin%d" % c, "sserve%d" % c, "held%d_%d" % (c, k)],
                              ["cidle%d" % c, "slot%d" % k]))
        else:
            q = "qfree%d" % c
            trans.append(("sendlogin%d" % c, ["cidle%d" % c, q], ["clogin%d" % c, "qlogin%d" % c]))
            for k in range(slots):
                trans.append(("accept%d_%d" % (c, k), ["qlogin%d" % c, "slot%d" % k],
                              ["sserve%d" % c, "held%d_%d" % (c, k), "qok%d" % c]))
            trans.append(("refuse%d" % c, ["qlogin%d" % c], ["qno%d" % c]))
            trans.append(("recvok%d" % c, ["clogin%d" % c, "qok%d" % c], ["cin%d" % c, q]))
            trans.append(("recvno%d" % c, ["clogin%d" % c, "qno%d" % c], ["cidle%d" % c, q]))
            trans.append(("loselogin%d" % c, ["qlogin%d" % c], ["qlost%d" % c]))
            trans.append(("timeoutlogin%d" % c, ["clogin%d" % c, "qlost%d" % c], ["cidle%d" % c, q]))
            for f in range(files):
                trans.append(("sendget%d_%d" % (c, f), ["cin%d" % c, q], ["cget%d" % c, "qget%d_%d" % (c, f)]))
                trans.append(("recvget%d_%d" % (c, f), ["qget%d_%d" % (c, f), "sserve%d" % c],
                              ["sfile%d_%d" % (c, f), q]))
            trans.append(("sendbye%d" % c, ["cin%d" % c, q], ["cdone%d" % c, "qbye%d" % c]))
            for k in range(slots):
                trans.append(("recvbye%d_%d" % (c, k), ["qbye%d" % c, "sserve%d" % c, "held%d_%d" % (c, k),
                                                        "cdone%d" % c], ["slot%d" % k, q, "cidle%d" % c]))
        for f in range(files):
            trans.append(("open%d_%d" % (c, f), ["sfile%d_%d" % (c, f)], ["ssend0_%d" % c]))
        for b in (0, 1):
            trans.append(("data%d_%d" % (b, c), ["ssend%d_%d" % (b, c), "dempty"],
                          ["swait%d_%d" % (b, c), "dfull%d_%d" % (b, c)]))
            trans.append(("lose%d_%d" % (b, c), ["dfull%d_%d" % (b, c)], ["dlost"]))
            trans.append(("resend%d_%d" % (b, c), ["swait%d_%d" % (b, c), "dlost"], ["ssend%d_%d" % (b, c), "dempty"]))
        trans.append(("recv0_%d" % c, ["cget%d" % c, "dfull0_%d" % c], ["cblk%d" % c, "dack%d" % c]))
        trans.append(("recv1_%d" % c, ["cblk%d" % c, "dfull1_%d" % c], ["cin%d" % c, "dack%d" % c]))
        trans.append(("acked0_%d" % c, ["swait0_%d" % c, "dack%d" % c], ["ssend1_%d" % c, "dempty"]))
        trans.append(("acked1_%d" % c, ["swait1_%d" % c, "dack%d" % c], ["sserve%d" % c, "dempty"]))
    return vos(places, trans, m)


def ftp_sync(n):
    return ftp(n, synchronous=True)


def gas_free(n):
    """The gas station of bench/classic.py with an operator who is free
    again once a customer has prepaid: the pump is switched on for a waiting
    customer whenever it is free, so the operator never waits for the pump
    while holding the one whose report would free it (that station
    deadlocks after the second prepayment); deadlock-free."""
    places, trans, m = ["opfree", "pumpfree", "pumping"], [], {"opfree", "pumpfree"}
    for i in range(n):
        places += ["cidle%d" % i, "cpaid%d" % i, "cpump%d" % i, "cchange%d" % i, "wantpump%d" % i,
                   "opchange%d" % i, "for%d" % i, "report%d" % i]
        m.add("cidle%d" % i)
    for i in range(n):
        trans.append(("prepay%d" % i, ["cidle%d" % i, "opfree"], ["cpaid%d" % i, "wantpump%d" % i, "opfree"]))
        trans.append(("activate%d" % i, ["wantpump%d" % i, "pumpfree", "opfree"], ["opfree", "for%d" % i]))
        trans.append(("start%d" % i, ["cpaid%d" % i, "for%d" % i], ["cpump%d" % i, "pumping"]))
        trans.append(("stop%d" % i, ["cpump%d" % i, "pumping"], ["cchange%d" % i, "report%d" % i]))
        trans.append(("charge%d" % i, ["report%d" % i, "opfree"], ["opchange%d" % i, "pumpfree"]))
        trans.append(("change%d" % i, ["opchange%d" % i, "cchange%d" % i], ["opfree", "cidle%d" % i]))
    return vos(places, trans, m)


def mmgt(n, pages=2):
    """A memory manager serving n users with `pages` pages of memory.  A
    user asks the manager for a page; the manager grants a free page (any of
    them, a choice) or, when none is free, takes a page back from the user
    holding it (who may have written it: the manager then writes it out
    first).  A user reads or writes its page any number of times and gives it
    back of its own accord."""
    places, trans, m = ["mgridle"], [], {"mgridle"}
    for p in range(pages):
        places += ["free%d" % p, "clean%d" % p, "dirty%d" % p, "swap%d" % p]
        m |= {"free%d" % p, "clean%d" % p}
    for u in range(n):
        places += ["uidle%d" % u, "uask%d" % u, "mserve%d" % u]
        places += ["uhas%d_%d" % (u, p) for p in range(pages)]
        m.add("uidle%d" % u)
    for u in range(n):
        trans.append(("ask%d" % u, ["uidle%d" % u, "mgridle"], ["uask%d" % u, "mserve%d" % u]))
        for p in range(pages):
            trans.append(("grant%d_%d" % (u, p), ["mserve%d" % u, "uask%d" % u, "free%d" % p],
                          ["mgridle", "uhas%d_%d" % (u, p)]))
            trans.append(("write%d_%d" % (u, p), ["uhas%d_%d" % (u, p), "clean%d" % p],
                          ["uhas%d_%d" % (u, p), "dirty%d" % p]))
            trans.append(("giveback%d_%d" % (u, p), ["uhas%d_%d" % (u, p)], ["uidle%d" % u, "free%d" % p]))
            for v in range(n):
                if v == u:
                    continue
                # Steal page p from user v, writing it out first when dirty.
                trans.append(("stealclean%d_%d_%d" % (u, p, v), ["mserve%d" % u, "uhas%d_%d" % (v, p), "clean%d" % p],
                              ["mserve%d" % u, "uidle%d" % v, "free%d" % p, "clean%d" % p]))
                trans.append(("stealdirty%d_%d_%d" % (u, p, v), ["mserve%d" % u, "uhas%d_%d" % (v, p), "dirty%d" % p],
                              ["mserve%d" % u, "uidle%d" % v, "swap%d" % p]))
            trans.append(("writeout%d_%d" % (u, p), ["mserve%d" % u, "swap%d" % p],
                          ["mserve%d" % u, "free%d" % p, "clean%d" % p]))
    return vos(places, trans, m)


FAMILIES = {
    "key": key, "key_sync": key_sync, "ftp": ftp, "ftp_sync": ftp_sync, "dph_host": dph_host, "mmgt": mmgt,
    "gas_station": gas_station, "gas_free": gas_free, "dme": dme,
}

# One net of each kind of the classic unfolding benchmarks: the families of
# this file at sizes whose ERV prefixes hold 10^4 to 10^5 events, as the
# classic ones do (key: 73,052 events; key, synchronous: 13,255; FTP,
# synchronous: 54,184; FTP: 56,424; MMGT: 40,540; gas station: 53,760), the
# families of bench/ at the classic sizes (philosophers with a host 7, gas
# station 5, DME 5 to 11).
DEFAULT_NETS = "key:9,key_sync:7,ftp_sync:26,ftp:24,dph_host:7,mmgt:15,gas_station:5,gas_free:10," + \
    ",".join("dme:%d" % n for n in range(5, 12))


# ------------------------------------------------------------------ prefix

def read_mci(path):
    """(pre-event per condition, consumers per condition, preset per event,
    cut-off flag per event); events and conditions are numbered from 1."""
    with open(path, "rb") as f:
        data = f.read()
    words = memoryview(data)[:len(data) - len(data) % 4].cast("I")
    if sys.byteorder != "little":
        raise SystemExit("checkers_vs_sat: the .mci reader needs a little-endian machine")
    conds, events = words[0], words[1]
    pos = 2 + events
    pre = [0] * (conds + 1)
    post = [None] * (conds + 1)
    preset = [[] for _ in range(events + 1)]
    for b in range(1, conds + 1):
        pre[b] = words[pos + 1]
        pos += 2
        cons = []
        while words[pos]:
            cons.append(words[pos])
            preset[words[pos]].append(b)
            pos += 1
        pos += 1
        post[b] = cons
    cutoff = bytearray(events + 1)
    while words[pos]:
        cutoff[words[pos]] = 1
        pos += 2
    return pre, post, preset, cutoff


def encode(mci, cnf):
    """Writes the CNF of "a dead marking is reachable" for the prefix;
    returns (events, cut-offs, variables, clauses)."""
    pre, post, preset, cutoff = read_mci(mci)
    events = len(preset) - 1
    var = [0] * (events + 1)
    nvars = 0
    for e in range(1, events + 1):
        if not cutoff[e]:
            nvars += 1
            var[e] = nvars
    clauses = []
    add = clauses.append
    # Causal closure.  A pre-event that is a cut-off (never in C) excludes e.
    for e in range(1, events + 1):
        if var[e]:
            for b in preset[e]:
                p = pre[b]
                if p:
                    add("%d %d 0" % (-var[e], var[p]) if var[p] else "%d 0" % -var[e])
    # Conflict: at most one chosen consumer per condition.
    for b in range(1, len(post)):
        xs = [var[e] for e in post[b] if var[e]]
        k = len(xs)
        if k < 2:
            continue
        if k <= 6:
            for i in range(k):
                for j in range(i + 1, k):
                    add("%d %d 0" % (-xs[i], -xs[j]))
        else:
            # Sequential counter: s_i = "one of x_1..x_i is chosen".
            s = list(range(nvars + 1, nvars + k))
            nvars += k - 1
            add("%d %d 0" % (-xs[0], s[0]))
            for i in range(1, k - 1):
                add("%d %d 0" % (-xs[i], s[i]))
                add("%d %d 0" % (-s[i - 1], s[i]))
                add("%d %d 0" % (-xs[i], -s[i - 1]))
            add("%d %d 0" % (-xs[k - 1], -s[k - 2]))
    # Conditions in the cut, for the conditions some event may consume.
    incut = {}
    for e in range(1, events + 1):
        if any(pre[b] and not var[pre[b]] for b in preset[e]):
            continue  # consumes what only a cut-off produces: never enabled
        lits = []
        for b in preset[e]:
            c = incut.get(b)
            if c is None:
                nvars += 1
                c = incut[b] = nvars
                p = pre[b]
                cl = [str(c)] + ([str(-var[p])] if p else []) + [str(var[x]) for x in post[b] if var[x]]
                add(" ".join(cl) + " 0")
            lits.append(str(-c))
        add(" ".join(lits) + " 0")  # e is not enabled at the cut of C
    with open(cnf, "w") as f:
        f.write("p cnf %d %d\n" % (nvars, len(clauses)))
        f.write("\n".join(clauses))
        f.write("\n")
    return events, sum(cutoff), nvars, len(clauses)


# ------------------------------------------------------------------ running

def run(cmd, cwd, timeout):
    """(CPU seconds, wall seconds, exit code, stdout) of one run, or None on
    a timeout (the run's process group is ended)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return None
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, wall, p.returncode, out


def verdict(name, out):
    """'dl' (a dead marking is reachable), 'free' or '?' from a checker's
    standard output."""
    text = out.decode(errors="replace")
    if name in ("dlbacktrack", "velcheck"):
        for line in text.split("\n"):
            if line.startswith("TRUE"):
                return "free"
            if line.startswith("FALSE"):
                return "dl"
        return "?"
    low = text.lower()
    if "has no deadlock" in low or "is deadlock-free" in low or "deadlock free" in low or "deadlock-free" in low:
        return "free"
    if "deadlock" in low:
        return "dl"
    return "?"


def steps(name, out):
    """The search steps a checker prints: velcheck's (choice points, truth
    assignments), vorga's compatible vectors explored; None otherwise."""
    if name == "velcheck":
        c = re.search(rb"Number of choice points: (-?\d+)", out)
        m = re.search(rb"Number of truth assignments: (-?\d+)", out)
        return (int(c.group(1)) if c else None, int(m.group(1)) if m else None)
    if name == "vorga":
        m = re.findall(rb"(\d+) compatible vectors explored", out)
        return int(m[-1]) if m else None
    return None


CLOCK_EVENT = "syscalls:sys_enter_clock_gettime"


def perf_usable(work):
    """Whether perf can count the clock readings of a program here."""
    out = os.path.join(work, ".perf")
    try:
        subprocess.run(["perf", "stat", "-x,", "-e", CLOCK_EVENT, "-o", out, "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        with open(out) as f:
            return any(line.split(",")[0].isdigit() for line in f)
    except (OSError, subprocess.SubprocessError):
        return False


def dlbacktrack_steps(prog, mci, work, timeout):
    """dlbacktrack prints no count of its steps but reads the processor clock
    once every 1024 search steps (besides once at the start and once at the
    end), so perf counts its clock readings: the steps to within 1024.
    Returns (steps, finished): a run past the timeout is ended by perf, and
    the count is that of the steps made by then."""
    out = os.path.join(work, ".perf")
    cmd = ["perf", "stat", "-x,", "-e", CLOCK_EVENT, "-o", out, "--timeout", str(int(timeout * 1000)), prog, mci]
    p = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout + 60)
    finished = b"TRUE" in p.stdout or b"FALSE" in p.stdout
    with open(out) as f:
        for line in f:
            field = line.split(",")[0]
            if field.isdigit():
                readings = max(int(field) - 2, 0) if finished else int(field)
                return 1024 * readings, finished
    return None, finished


def random_compare(args, bindir, checkers, work):
    """The verdicts of the checkers and of the SAT check on small random nets
    of state machines (those of bench/vorga_bench.py), McMillan's and ERV
    prefixes in turn."""
    import random
    from vorga_bench import random_net
    rng = random.Random(args.seed)
    counts = {"dl": 0, "free": 0}
    nets = mismatches = 0
    for k in range(args.random):
        comps, states = rng.randint(2, 7), rng.randint(2, 4)
        text, _ = random_net(rng, comps, states, rng.randint(comps, 3 * comps + 3), rng.randint(1, 3))
        net = os.path.join(work, "r%d.ll_net" % k)
        mci = os.path.join(work, "r%d.mci" % k)
        cnf = os.path.join(work, "r%d.cnf" % k)
        with open(net, "w") as f:
            f.write(text)
        erv = ["-@"] if k % 2 else []
        r = run([os.path.join(bindir, "trelmik"), "-c"] + erv + ["-m=" + mci, net], work, args.timeout)
        if r is None or not os.path.exists(mci):
            continue
        encode(mci, cnf)
        res = run([args.minisat, "-verb=0", cnf], work, args.timeout)
        sat = "?" if res is None else {10: "dl", 20: "free"}.get(res[2], "?")
        nets += 1
        counts[sat] = counts.get(sat, 0) + 1
        for c in checkers:
            out = run([os.path.join(bindir, c), mci], work, args.timeout)
            v = "timeout" if out is None else verdict(c, out[3]) if out[2] == 0 else "exit%d" % out[2]
            if v != sat:
                mismatches += 1
                print("MISMATCH: random net %d (%s): %s answers %s, the SAT check %s" % (
                    k, "ERV" if erv else "McMillan", c, v, sat), flush=True)
        if not args.keep:
            for x in (net, mci, cnf):
                os.unlink(x)
    print("random nets: %d prefixes (%d with a deadlock, %d without), %d mismatches" % (
        nets, counts["dl"], counts["free"], mismatches))
    if mismatches:
        sys.exit(1)


CHECKER_ARGS = {"dlbacktrack": [], "velcheck": ["-v"], "vorga": []}


def print_steps(rows, timeout):
    """The search steps of each checker, per event, and the time per step."""
    print()
    print("%-14s %8s %12s %8s %8s %6s %12s %8s %8s %10s %8s %8s" % (
        "net", "events", "dlback steps", "/event", "us/step", "vel cp", "vel assign", "/event", "ns/asg",
        "vorga vec", "/event", "us/vec"))
    for base, events, st, cpus in rows:
        dl = st.get("dlbacktrack")
        if dl and dl[0] is not None:
            k, done = dl
            cpu = cpus.get("dlbacktrack") if done else timeout
            dls = "%12s %8.1f %8s" % (("%d" if done else ">%d") % k, k / events,
                                      "%.2f" % (1e6 * cpu / k) if k and cpu is not None else "-")
        else:
            dls = "%12s %8s %8s" % ("-", "-", "-")
        vel = st.get("velcheck")
        if vel and vel[1] is not None:
            vels = "%6s %12d %8.1f %8s" % (vel[0], vel[1], vel[1] / events,
                                           "%.0f" % (1e9 * cpus["velcheck"] / vel[1]) if vel[1] else "-")
        else:
            vels = "%6s %12s %8s %8s" % ("-", "-", "-", "-")
        vg = st.get("vorga")
        if vg is not None:
            vgs = "%10d %8.2f %8s" % (vg, vg / events, "%.1f" % (1e6 * cpus["vorga"] / vg) if vg else "-")
        else:
            vgs = "%10s %8s %8s" % ("-", "-", "-")
        print("%-14s %8d %s %s %s" % (base, events, dls, vels, vgs))
    print("(time per step: the run's whole processor time over its steps, reading and set-up included, so it"
          " tells only where steps are many;\n dlbacktrack's steps are 1024 times its clock readings, counted by perf; past"
          " the timeout, those made by then, over the timeout's wall time)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build-rel", "bin"))
    ap.add_argument("--nets", default=DEFAULT_NETS, help="family:size list, comma-separated; families: "
                    + ", ".join(FAMILIES))
    ap.add_argument("--checkers", default="dlbacktrack,velcheck,vorga")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--minisat", default="minisat")
    ap.add_argument("--keep", help="directory for the nets, prefixes and CNF files (kept)")
    ap.add_argument("--show-output", action="store_true", help="print each checker's output (for its verdict)")
    ap.add_argument("--random", type=int, default=0,
                    help="instead of the table, compare the verdicts on this many small random nets")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-steps", action="store_true", help="do not count dlbacktrack's steps with perf")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    checkers = [c for c in args.checkers.split(",") if c]
    for prog in ["trelmik"] + checkers:
        if not os.access(os.path.join(bindir, prog), os.X_OK):
            sys.exit("checkers_vs_sat: %s not built in %s" % (prog, bindir))
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="checkers_vs_sat")
    os.makedirs(work, exist_ok=True)
    if args.random:
        random_compare(args, bindir, checkers, work)
        if not args.keep:
            os.rmdir(work)
        return

    count_dl = "dlbacktrack" in checkers and not args.no_steps and perf_usable(work)
    head = "%-14s %8s %8s" % ("net", "events", "cut-offs")
    for c in checkers:
        head += " %11s %-4s" % (c[:11], "")
    head += " %9s %9s %9s %9s %9s %-4s" % ("encode s", "minisat s", "SAT s", "vars", "clauses", "SAT")
    print(head)
    print("(processor seconds; '>T' = past the timeout; dl = a deadlock is reachable, free = none)", flush=True)
    mismatches = 0
    step_rows = []
    for item in args.nets.split(","):
        fam, size = item.split(":")
        n = int(size)
        base = "%s%d" % (fam, n)
        net = os.path.join(work, base + ".ll_net")
        with open(net, "w") as f:
            f.write(FAMILIES[fam](n))
        mci = os.path.join(work, base + ".mci")
        if os.path.exists(mci):
            os.unlink(mci)
        r = run([os.path.join(bindir, "trelmik"), "-@", "-c", "-m=" + mci, net], work, args.timeout)
        if r is None or not os.path.exists(mci):
            print("%-14s   no prefix (%s)" % (base, "timeout" if r is None else "trelmik exit %d" % r[2]), flush=True)
            continue
        line_v, stepv, cpus = [], {}, {}
        verdicts = {}
        for c in checkers:
            res = run([os.path.join(bindir, c)] + CHECKER_ARGS[c] + [mci], work, args.timeout)
            if res is None:
                line_v.append(" %11s %-4s" % (">%g" % args.timeout, ""))
                continue
            cpu, _, code, out = res
            if args.show_output:
                print(out.decode(errors="replace"))
            v = verdict(c, out) if code == 0 else "exit%d" % code
            verdicts[c] = v
            stepv[c] = steps(c, out)
            cpus[c] = cpu
            line_v.append(" %11.2f %-4s" % (cpu, v))
        if count_dl:
            stepv["dlbacktrack"] = dlbacktrack_steps(os.path.join(bindir, "dlbacktrack"), mci, work, args.timeout)
        cnf = os.path.join(work, base + ".cnf")
        t0 = time.process_time()
        events, cutoffs, nvars, nclauses = encode(mci, cnf)
        enc = time.process_time() - t0
        res = run([args.minisat, "-verb=0", cnf], work, args.timeout)
        if res is None:
            sat_cpu, sat = None, "?"
        else:
            sat_cpu = res[0]
            sat = {10: "dl", 20: "free"}.get(res[2], "exit%d" % res[2])
        line = "%-14s %8d %8d" % (base, events, cutoffs) + "".join(line_v)
        line += " %9.2f %9s %9s %9d %9d %-4s" % (
            enc, ">%g" % args.timeout if sat_cpu is None else "%.2f" % sat_cpu,
            "-" if sat_cpu is None else "%.2f" % (enc + sat_cpu), nvars, nclauses, sat)
        print(line, flush=True)
        step_rows.append((base, events, stepv, cpus))
        if sat in ("dl", "free"):
            for c, v in verdicts.items():
                if v != sat:
                    mismatches += 1
                    print("MISMATCH: %s: %s answers %s, the SAT check %s" % (base, c, v, sat), flush=True)
        if not args.keep:
            for ext in (".ll_net", ".mci", ".cnf"):
                try:
                    os.unlink(os.path.join(work, base + ext))
                except OSError:
                    pass
    print_steps(step_rows, args.timeout)
    if not args.keep:
        try:
            os.unlink(os.path.join(work, ".perf"))
        except OSError:
            pass
        try:
            os.rmdir(work)
        except OSError:
            pass
    if mismatches:
        print("%d MISMATCH(ES) between a checker and the SAT check" % mismatches)
        sys.exit(1)


if __name__ == "__main__":
    main()
