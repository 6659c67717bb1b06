#!/usr/bin/env python3
"""Three families of systems written three times (bench/analyser_vs_spin.py):

  - as a net description for tulc and tulmbuild;
  - in Promela as a user writes it: one proctype per process, plain
    statements and channels, every statement of a process one step of its
    own, no d_step or atomic;
  - in Promela as one looping process of guarded d_steps, one per
    transition instance of the net (the shape of spinmodels.py), kept as a
    second row.

Each process step of the natural model is one transition instance of the
net, and a reachable state of one is a reachable marking of the other, so
both tools report the same number of states (spin's transitions are our
arrows plus one).  An explicit breadth-first search over each system's own
rules, written directly in Python below, counts the states independently.

    python3 bench/spinnatural.py [--families filter,leader,pipeline] [--max-states 300000]
        enumerates the small sizes and checks them against the known counts
    python3 bench/spinnatural.py --write DIR FAMILY N
        writes FAMILYN.net, FAMILYN.pml and FAMILYN_dstep.pml (with
        --verify the models that carry the property)

The families:
  filter    Peterson's filter lock of n processes: n-1 levels, each with a
            victim; 4 give 9,272 states, 5 give 223,105, 6 give 5,779,920.
  leader    Chang and Roberts' leader election on a unidirectional ring of
            n nodes with channels of one message; node i has the identity
            n-i, so identities fall along the ring; 7 give 49,079 states,
            8 give 259,163, 9 give 1,380,699.
  pipeline  a producer, n stages and a consumer joined by n+1 channels of
            two items; a stage takes an item, then passes it on:
            2^n 3^(n+1) states, 839,808 for 7, 5,038,848 for 8.
"""
import argparse
import os
import sys
from collections import deque

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import spinmodels  # noqa: E402


# ---------------------------------------------------------------- filter lock

def filter_net(n, verify=False):
    """The net of the filter lock: at(i,l) process i has passed level l
    (level 0: outside), raised(i,l) it has set its level to l, waiting(i,l)
    it has made itself the victim of level l and waits; below(i,l) holds
    while process i's level is under l, victim(l,v) names level l's victim."""
    others = lambda level: " + ".join("<.(i+%d)%%N,%s.>" % (k, level) for k in range(1, n))
    lines = [
        "/* Peterson's filter lock of %d processes (bench/spinnatural.py)%s */" % (
            n, ", mutual exclusion to verify" if verify else ""),
        "#define N %d" % n,
        "#place at mk(<.0..N-1,0.>) lo(<.0,0.>) hi(<.N-1,N-2.>)",
        "#place raised lo(<.0,1.>) hi(<.N-1,N-1.>)",
        "#place waiting lo(<.0,1.>) hi(<.N-1,N-1.>)",
        "#place crit lo(<.0.>) hi(<.N-1.>)",
        "#place victim mk(<.1..N-1,0.>) lo(<.1,0.>) hi(<.N-1,N-1.>)",
        "#place below mk(<.0..N-1,1..N-1.>) lo(<.0,1.>) hi(<.N-1,N-1.>)",
        "#trans raise",
        "in { at : <.i,l.> ; below : <.i,l+1.> ; }",
        "out { raised : <.i,l+1.> ; }",
        "#endtr",
        "#trans yield",
        "in { raised : <.i,l.> ; victim : <.l,v.> ; }",
        "out { waiting : <.i,l.> ; victim : <.l,i.> ; }",
        "#endtr",
        "#trans climb",
        "in { waiting : <.i,l.> ; victim : <.l,v.> ; }",
        "out { at : <.i,l.> ; victim : <.l,v.> ; }",
        "gate v != i && l < N-1 ;",
        "#endtr",
        "#trans climbalone",
        "in { waiting : <.i,l.> ; victim : <.l,i.> ; below : %s ; }" % others("l"),
        "out { at : <.i,l.> ; victim : <.l,i.> ; below : %s ; }" % others("l"),
        "gate l < N-1 ;",
        "#endtr",
        "#trans enter",
        "in { waiting : <.i,N-1.> ; victim : <.N-1,v.> ; }",
        "out { crit : <.i.> ; victim : <.N-1,v.> ; }",
        "gate v != i ;",
        "#endtr",
        "#trans enteralone",
        "in { waiting : <.i,N-1.> ; victim : <.N-1,i.> ; below : %s ; }" % others("N-1"),
        "out { crit : <.i.> ; victim : <.N-1,i.> ; below : %s ; }" % others("N-1"),
        "#endtr",
        "#trans leave",
        "in { crit : <.i.> ; }",
        "out { at : <.i,0.> ; below : %s ; }" % " + ".join("<.i,%d.>" % l for l in range(1, n)),
        "#endtr",
    ]
    if verify:
        lines.append("#verify henceforth card(crit) <= 1;")
    return "\n".join(lines) + "\n"


def filter_promela(n, verify=False):
    """The filter lock as it is usually written, the loop over the levels
    unrolled by a macro so that no counter adds steps of its own."""
    others = " && ".join("level[(_pid + %d) %% N] < l" % k for k in range(1, n))
    lines = [
        "/* Peterson's filter lock of %d processes */" % n,
        "#define N %d" % n,
        "byte level[N];",
        "byte victim[N];",
        "",
        "/* Level l: raise the own level, yield, and wait until another process",
        "   is the victim or every other process is below l. */",
        "#define LEVEL(l) \\",
        "  level[_pid] = l; \\",
        "  victim[l] = _pid; \\",
        "  (victim[l] != _pid || (%s))" % others,
        "",
        "active [N] proctype P()",
        "{",
        "  do",
        "  :: " + ";\n     ".join("LEVEL(%d)" % l for l in range(1, n)) + ";",
        "cs: level[_pid] = 0",
        "  od",
        "}",
    ]
    if verify:
        pairs = " || ".join("(P[%d]@cs && P[%d]@cs)" % (a, b) for a in range(n) for b in range(a + 1, n))
        lines.append("")
        lines.append("ltl mutex { [] !(%s) }" % pairs)
    return "\n".join(lines) + "\n"


def filter_instances(n):
    """Counters (name, initial value) and steps (takes, gives) of the
    filter lock net's transition instances."""
    counters = []
    for i in range(n):
        counters.append(("at%d_0" % i, 1))
        counters += [("at%d_%d" % (i, l), 0) for l in range(1, n - 1)]
        counters += [("raised%d_%d" % (i, l), 0) for l in range(1, n)]
        counters += [("waiting%d_%d" % (i, l), 0) for l in range(1, n)]
        counters.append(("crit%d" % i, 0))
        counters += [("below%d_%d" % (i, l), 1) for l in range(1, n)]
    for l in range(1, n):
        counters += [("victim%d_%d" % (l, v), int(v == 0)) for v in range(n)]
    steps = []
    for i in range(n):
        others = [k for k in range(n) if k != i]
        for l in range(n - 1):
            steps.append((["at%d_%d" % (i, l), "below%d_%d" % (i, l + 1)], ["raised%d_%d" % (i, l + 1)]))
        for l in range(1, n):
            for v in range(n):
                steps.append((["raised%d_%d" % (i, l), "victim%d_%d" % (l, v)],
                              ["waiting%d_%d" % (i, l), "victim%d_%d" % (l, i)]))
        for l in range(1, n):
            target = "at%d_%d" % (i, l) if l < n - 1 else "crit%d" % i
            for v in others:
                steps.append((["waiting%d_%d" % (i, l), "victim%d_%d" % (l, v)],
                              [target, "victim%d_%d" % (l, v)]))
            read = ["victim%d_%d" % (l, i)] + ["below%d_%d" % (k, l) for k in others]
            steps.append((["waiting%d_%d" % (i, l)] + read, [target] + read))
        steps.append((["crit%d" % i], ["at%d_0" % i] + ["below%d_%d" % (i, l) for l in range(1, n)]))
    return counters, steps


def filter_states(n):
    """States of the filter lock by the algorithm's own rules: per process
    a program counter (at level l, raised to l, waiting at l, critical),
    and the shared levels and victims."""
    def successors(state):
        pcs, level, victim = state
        for i, (pc, l) in enumerate(pcs):
            if pc == "at":
                lv = list(level)
                lv[i] = l + 1
                yield _set(pcs, i, ("raised", l + 1)), tuple(lv), victim
            elif pc == "raised":
                vc = list(victim)
                vc[l] = i
                yield _set(pcs, i, ("waiting", l)), level, tuple(vc)
            elif pc == "waiting":
                if victim[l] != i or all(level[k] < l for k in range(n) if k != i):
                    yield _set(pcs, i, ("at", l) if l < n - 1 else ("crit", 0)), level, victim
            else:
                lv = list(level)
                lv[i] = 0
                yield _set(pcs, i, ("at", 0)), tuple(lv), victim
    return _bfs((tuple(("at", 0) for _ in range(n)), (0,) * n, (0,) * n), successors)


# ---------------------------------------------------------------- leader election

def leader_net(n, verify=False):
    """The net of the leader election: start(i) node i has not sent its
    identity n-i yet, idle(i,m) it waits for a message (m: its variable),
    got(i,m) it has received m, passing(i,m) it passes m on, elected(i) it
    received its own identity, leader(i) it has declared itself leader;
    link(j,m) the message in the channel into node j, empty(j) while the
    channel is empty."""
    lines = [
        "/* Chang and Roberts' leader election on a ring of %d nodes (bench/spinnatural.py)%s */" % (
            n, ", one leader to verify" if verify else ""),
        "#define N %d" % n,
        "#place start mk(<.0..N-1.>) lo(<.0.>) hi(<.N-1.>)",
        "#place idle lo(<.0,0.>) hi(<.N-1,N.>)",
        "#place got lo(<.0,1.>) hi(<.N-1,N.>)",
        "#place passing lo(<.0,1.>) hi(<.N-1,N.>)",
        "#place elected lo(<.0.>) hi(<.N-1.>)",
        "#place leader lo(<.0.>) hi(<.N-1.>)",
        "#place link lo(<.0,1.>) hi(<.N-1,N.>)",
        "#place empty mk(<.0..N-1.>) lo(<.0.>) hi(<.N-1.>)",
        "#trans announce",
        "in { start : <.i.> ; empty : <.(i+1)%N.> ; }",
        "out { idle : <.i,0.> ; link : <.(i+1)%N,N-i.> ; }",
        "#endtr",
        "#trans receive",
        "in { idle : <.i,s.> ; link : <.i,m.> ; }",
        "out { got : <.i,m.> ; empty : <.i.> ; }",
        "#endtr",
        "#trans greater",
        "in { got : <.i,m.> ; }",
        "out { passing : <.i,m.> ; }",
        "gate m > N-i ;",
        "#endtr",
        "#trans smaller",
        "in { got : <.i,m.> ; }",
        "out { idle : <.i,0.> ; }",
        "gate m < N-i ;",
        "#endtr",
        "#trans own",
        "in { got : <.i,m.> ; }",
        "out { elected : <.i.> ; }",
        "gate m == N-i ;",
        "#endtr",
        "#trans pass",
        "in { passing : <.i,m.> ; empty : <.(i+1)%N.> ; }",
        "out { idle : <.i,m.> ; link : <.(i+1)%N,m.> ; }",
        "#endtr",
        "#trans count",
        "in { elected : <.i.> ; }",
        "out { leader : <.i.> ; }",
        "#endtr",
    ]
    if verify:
        lines.append("#verify henceforth card(leader) <= 1;")
    return "\n".join(lines) + "\n"


def leader_promela(n, verify=False):
    """The election as it is usually written.  A node that dropped a
    smaller identity keeps it in m here, where the net writes 0; only node 0
    ever drops one, and the counts of states and steps are the same either
    way (the enumerator gives the same numbers with either rule)."""
    lines = [
        "/* Chang and Roberts' leader election on a ring of %d nodes */" % n,
        "#define N %d" % n,
        "chan link[N] = [1] of { byte };",
        "byte leaders;",
        "",
        "/* Node _pid has the identity N - _pid and sends to node _pid + 1. */",
        "active [N] proctype node()",
        "{",
        "  byte m;",
        "  link[(_pid + 1) % N] ! (N - _pid);",
        "  do",
        "  :: link[_pid] ? m ->",
        "     if",
        "     :: m > N - _pid -> link[(_pid + 1) % N] ! m",
        "     :: m < N - _pid",
        "     :: m == N - _pid -> break",
        "     fi",
        "  od;",
        "  leaders++",
        "}",
    ]
    if verify:
        lines.append("")
        lines.append("ltl one_leader { [] (leaders <= 1) }")
    return "\n".join(lines) + "\n"


def leader_instances(n):
    counters = []
    for i in range(n):
        counters += [("start%d" % i, 1), ("empty%d" % i, 1), ("elected%d" % i, 0), ("leader%d" % i, 0)]
        counters += [("idle%d_%d" % (i, m), 0) for m in range(n + 1)]
        for role in ("got", "passing", "link"):
            counters += [("%s%d_%d" % (role, i, m), 0) for m in range(1, n + 1)]
    steps = []
    for i in range(n):
        j = (i + 1) % n
        steps.append((["start%d" % i, "empty%d" % j], ["idle%d_0" % i, "link%d_%d" % (j, n - i)]))
        for s in range(n + 1):
            for m in range(1, n + 1):
                steps.append((["idle%d_%d" % (i, s), "link%d_%d" % (i, m)], ["got%d_%d" % (i, m), "empty%d" % i]))
        for m in range(1, n + 1):
            if m > n - i:
                steps.append((["got%d_%d" % (i, m)], ["passing%d_%d" % (i, m)]))
                steps.append((["passing%d_%d" % (i, m), "empty%d" % j], ["idle%d_%d" % (i, m), "link%d_%d" % (j, m)]))
            elif m < n - i:
                steps.append((["got%d_%d" % (i, m)], ["idle%d_0" % i]))
            else:
                steps.append((["got%d_%d" % (i, m)], ["elected%d" % i]))
        steps.append((["elected%d" % i], ["leader%d" % i]))
    return counters, steps


def leader_states(n):
    """States of the election by its own rules: per node a program counter
    and its variable m (0 while its value is dead), and the channels."""
    def successors(state):
        nodes, chans = state
        for i, (pc, m) in enumerate(nodes):
            ident, j = n - i, (i + 1) % n
            if pc == "start":
                if chans[j] == 0:
                    yield _set(nodes, i, ("idle", 0)), _set(chans, j, ident)
            elif pc == "idle":
                if chans[i]:
                    yield _set(nodes, i, ("got", chans[i])), _set(chans, i, 0)
            elif pc == "got":
                if m > ident:
                    yield _set(nodes, i, ("passing", m)), chans
                elif m < ident:
                    yield _set(nodes, i, ("idle", 0)), chans
                else:
                    yield _set(nodes, i, ("elected", 0)), chans
            elif pc == "passing":
                if chans[j] == 0:
                    yield _set(nodes, i, ("idle", m)), _set(chans, j, m)
            elif pc == "elected":
                yield _set(nodes, i, ("leader", 0)), chans
    return _bfs((tuple(("start", 0) for _ in range(n)), (0,) * n), successors)


# ---------------------------------------------------------------- pipeline

def pipeline_net(n, verify=False):
    """The net of the pipeline: item(s) an item in channel s, slot(s) a free
    place in it; stage s (1..n) is ready or holding an item."""
    lines = [
        "/* A pipeline of %d stages with channels of two items (bench/spinnatural.py) */" % n,
        "#define N %d" % n,
        "#place item lo(<.0.>) hi(<.N.>)",
        "#place slot mk(2<.0..N.>) lo(<.0.>) hi(<.N.>)",
        "#place ready mk(<.1..N.>) lo(<.1.>) hi(<.N.>)",
        "#place holding lo(<.1.>) hi(<.N.>)",
        "#trans produce",
        "in { slot : <.0.> ; }",
        "out { item : <.0.> ; }",
        "#endtr",
        "#trans take",
        "in { ready : <.s.> ; item : <.s-1.> ; }",
        "out { holding : <.s.> ; slot : <.s-1.> ; }",
        "#endtr",
        "#trans put",
        "in { holding : <.s.> ; slot : <.s.> ; }",
        "out { ready : <.s.> ; item : <.s.> ; }",
        "#endtr",
        "#trans consume",
        "in { item : <.N.> ; }",
        "out { slot : <.N.> ; }",
        "#endtr",
    ]
    return "\n".join(lines) + "\n"


def pipeline_promela(n, verify=False):
    lines = [
        "/* A pipeline of %d stages with channels of two items */" % n,
        "#define N %d" % n,
        "chan c[N + 1] = [2] of { byte };",
        "",
        "active proctype producer()",
        "{",
        "  do",
        "  :: c[0] ! 0",
        "  od",
        "}",
        "",
        "/* Stage _pid (1..N) reads channel _pid - 1 and writes channel _pid. */",
        "active [N] proctype stage()",
        "{",
        "  byte x;",
        "  do",
        "  :: c[_pid - 1] ? x;",
        "     c[_pid] ! x",
        "  od",
        "}",
        "",
        "active proctype consumer()",
        "{",
        "  byte x;",
        "  do",
        "  :: c[N] ? x",
        "  od",
        "}",
    ]
    return "\n".join(lines) + "\n"


def pipeline_instances(n):
    counters = [("slot%d" % s, 2) for s in range(n + 1)] + [("item%d" % s, 0) for s in range(n + 1)]
    counters += [("ready%d" % s, 1) for s in range(1, n + 1)] + [("holding%d" % s, 0) for s in range(1, n + 1)]
    steps = [(["slot0"], ["item0"]), (["item%d" % n], ["slot%d" % n])]
    for s in range(1, n + 1):
        steps.append((["ready%d" % s, "item%d" % (s - 1)], ["holding%d" % s, "slot%d" % (s - 1)]))
        steps.append((["holding%d" % s, "slot%d" % s], ["ready%d" % s, "item%d" % s]))
    return counters, steps


def pipeline_states(n):
    """States of the pipeline by its own rules: the fill of each channel and
    whether each stage holds an item."""
    def successors(state):
        fill, holds = state
        if fill[0] < 2:
            yield _set(fill, 0, fill[0] + 1), holds
        if fill[n] > 0:
            yield _set(fill, n, fill[n] - 1), holds
        for s in range(1, n + 1):
            if not holds[s - 1] and fill[s - 1] > 0:
                yield _set(fill, s - 1, fill[s - 1] - 1), _set(holds, s - 1, True)
            if holds[s - 1] and fill[s] < 2:
                yield _set(fill, s, fill[s] + 1), _set(holds, s - 1, False)
    return _bfs(((0,) * (n + 1), (False,) * n), successors)


# ---------------------------------------------------------------- common

def _set(t, i, v):
    return t[:i] + (v,) + t[i + 1:]


def _bfs(initial, successors):
    seen = {initial}
    queue = deque([initial])
    while queue:
        for s in successors(queue.popleft()):
            if s not in seen:
                seen.add(s)
                queue.append(s)
    return len(seen)


def dstep_promela(instances, n):
    """The d_step model of a net's transition instances: one looping
    process, one guarded d_step per instance."""
    counters, steps = instances(n)
    return spinmodels._promela(counters, [(spinmodels._guard(t), spinmodels._moves(t, g)) for t, g in steps])


# family -> net, natural Promela, instances, enumerator, known counts,
# bench sizes, label, whether it has a property to verify.  The known
# counts of the large sizes were enumerated once: enumerating them in the
# bench churns gigabytes right before the timed runs, which on some
# virtual machines makes the page cache that the graph files fill cost
# several times its usual system time for a while.
FAMILIES = {
    "filter": dict(net=filter_net, promela=filter_promela, instances=filter_instances, enumerate=filter_states,
                   known={4: 9272, 5: 223105, 6: 5779920}, sizes=[4, 5, 6],
                   label="filter lock %d", verify=True),
    "leader": dict(net=leader_net, promela=leader_promela, instances=leader_instances, enumerate=leader_states,
                   known={6: 9399, 7: 49079, 8: 259163, 9: 1380699, 10: 7409151}, sizes=[7, 8, 9],
                   label="leader election %d", verify=True),
    "pipeline": dict(net=pipeline_net, promela=pipeline_promela, instances=pipeline_instances,
                     enumerate=pipeline_states, known={}, sizes=[7, 8],
                     label="pipeline %d", verify=False),
}


def states(family, n):
    """The number of states of a size: the known count, 2^n 3^(n+1) for the
    pipeline, else None."""
    if family == "pipeline":
        return 2 ** n * 3 ** (n + 1)
    return FAMILIES[family]["known"].get(n)


def write(d, family, n, verify=False):
    """Writes the net, the natural Promela and the d_step Promela of a size
    into d as NAME.net, NAME.pml and NAME_dstep.pml; returns NAME."""
    f = FAMILIES[family]
    name = "%s%d%s" % (family, n, "v" if verify else "")
    with open(os.path.join(d, name + ".net"), "w") as out:
        out.write(f["net"](n, verify))
    with open(os.path.join(d, name + ".pml"), "w") as out:
        out.write(f["promela"](n, verify))
    with open(os.path.join(d, name + "_dstep.pml"), "w") as out:
        out.write(dstep_promela(f["instances"], n))
    return name


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--max-states", type=int, default=300000,
                    help="enumerate the sizes whose known count is at most this (default 300000)")
    ap.add_argument("--write", nargs=3, metavar=("DIR", "FAMILY", "N"))
    ap.add_argument("--verify", action="store_true", help="with --write: the models with the property")
    args = ap.parse_args()
    if args.write:
        d, fam, n = args.write
        print(write(d, fam, int(n), args.verify))
        return
    bad = 0
    for fam in args.families.split(","):
        f = FAMILIES[fam]
        n = 2
        while True:
            expected = states(fam, n)
            if expected is not None and expected > args.max_states:
                break
            got = f["enumerate"](n)
            ok = expected is None or got == expected
            bad += not ok
            print("%-9s %2d %9d states%s" % (fam, n, got, "" if ok else "  EXPECTED %d" % expected))
            sys.stdout.flush()
            if expected is None and got > args.max_states:
                break
            n += 1
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
