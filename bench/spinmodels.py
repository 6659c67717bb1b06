"""One system written twice: as a net description for tulc and tulmbuild,
and in Promela for spin (bench.py --spin).

Each coloured place of the net becomes one byte counter per colour in
Promela, and each transition instance one guarded d_step of a single
looping process, so that a reachable marking is exactly one reachable
state vector and an enabled instance exactly one step.  Both sides thus
report the same number of states, and spin's "transitions" are our arrows
plus one (the initial state, stored without a step).  The initial marking
is given in the declarations, so that no set-up step adds a state.

Every generator returns (net text, Promela text) for one size.
"""
from math import comb


def _promela(counters, steps):
    """A Promela model of byte counters (name, initial value) and steps
    (guard, list of (counter, change))."""
    lines = []
    for name, value in counters:
        lines.append("byte %s = %d;" % (name, value) if value else "byte %s;" % name)
    lines.append("active proctype net()")
    lines.append("{")
    lines.append("  do")
    for guard, changes in steps:
        updates = []
        for name, delta in changes:
            if delta > 0:
                updates.append("%s = %s + %d" % (name, name, delta) if delta > 1 else "%s++" % name)
            elif delta < 0:
                updates.append("%s = %s - %d" % (name, name, -delta) if delta < -1 else "%s--" % name)
        lines.append("  :: d_step { %s -> %s }" % (guard, "; ".join(updates)))
    lines.append("  od")
    lines.append("}")
    return "\n".join(lines) + "\n"


def _moves(takes, gives):
    """Counter changes of a step that takes and gives the listed counters."""
    change = {}
    for name in takes:
        change[name] = change.get(name, 0) - 1
    for name in gives:
        change[name] = change.get(name, 0) + 1
    order = list(dict.fromkeys(list(takes) + list(gives)))
    return [(name, change[name]) for name in order if change[name]]


def _guard(takes):
    need = {}
    for name in takes:
        need[name] = need.get(name, 0) + 1
    return " && ".join("%s >= %d" % (n, k) if k > 1 else "%s > 0" % n for n, k in need.items())


def philosophers(n):
    """n dining philosophers who take the left fork, then the right one,
    and put both back when they have eaten: one coloured place per role
    (think, one fork held, eat) and the forks, each indexed by philosopher.
    12 give 39,202 states, 14 give 228,486 states and 2,067,856 arrows,
    16 give 1,331,714 states."""
    net = ("#define N %d\n" % n
           + "#place think mk(<.0..N-1.>) lo(<.0.>) hi(<.N-1.>)\n"
           "#place one lo(<.0.>) hi(<.N-1.>)\n"
           "#place eat lo(<.0.>) hi(<.N-1.>)\n"
           "#place fork mk(<.0..N-1.>) lo(<.0.>) hi(<.N-1.>)\n"
           "#trans takeleft\nin { think : <.i.> ; fork : <.i.> ; }\nout { one : <.i.> ; }\n#endtr\n"
           "#trans takeright\nin { one : <.i.> ; fork : <.(i+1)%N.> ; }\nout { eat : <.i.> ; }\n#endtr\n"
           "#trans release\nin { eat : <.i.> ; }\nout { think : <.i.> ; fork : <.i.> + <.(i+1)%N.> ; }\n#endtr\n")
    counters = []
    for role, start in (("think", 1), ("one", 0), ("eat", 0), ("fork", 1)):
        counters += [("%s%d" % (role, i), start) for i in range(n)]
    steps = []
    for i in range(n):
        r = (i + 1) % n
        for takes, gives in ((["think%d" % i, "fork%d" % i], ["one%d" % i]),
                             (["one%d" % i, "fork%d" % r], ["eat%d" % i]),
                             (["eat%d" % i], ["think%d" % i, "fork%d" % i, "fork%d" % r])):
            steps.append((_guard(takes), _moves(takes, gives)))
    return net, _promela(counters, steps)


def ring(n):
    """A token ring of n stations: a station asks for the critical section
    whenever it is idle, enters it when it also holds the token (taking the
    token with it) and gives the token back on leaving; an idle station
    passes the token on to the next.  n 3 2^(n-1) states: 16 give 1,572,864."""
    net = ("#define N %d\n" % n
           + "#place idle mk(<.0..N-1.>) lo(<.0.>) hi(<.N-1.>)\n"
           "#place wait lo(<.0.>) hi(<.N-1.>)\n"
           "#place crit lo(<.0.>) hi(<.N-1.>)\n"
           "#place token mk(<.0.>) lo(<.0.>) hi(<.N-1.>)\n"
           "#trans request\nin { idle : <.i.> ; }\nout { wait : <.i.> ; }\n#endtr\n"
           "#trans enter\nin { wait : <.i.> ; token : <.i.> ; }\nout { crit : <.i.> ; }\n#endtr\n"
           "#trans leave\nin { crit : <.i.> ; }\nout { idle : <.i.> ; token : <.i.> ; }\n#endtr\n"
           "#trans pass\nin { idle : <.i.> ; token : <.i.> ; }\nout { idle : <.i.> ; token : <.(i+1)%N.> ; }\n#endtr\n")
    counters = []
    for role in ("idle", "wait", "crit", "token"):
        counters += [("%s%d" % (role, i), 1 if role == "idle" or (role == "token" and i == 0) else 0)
                     for i in range(n)]
    steps = []
    for i in range(n):
        nxt = (i + 1) % n
        for takes, gives in ((["idle%d" % i], ["wait%d" % i]),
                             (["wait%d" % i, "token%d" % i], ["crit%d" % i]),
                             (["crit%d" % i], ["idle%d" % i, "token%d" % i]),
                             (["idle%d" % i, "token%d" % i], ["idle%d" % i, "token%d" % nxt])):
            steps.append((_guard(takes), _moves(takes, gives)))
    return net, _promela(counters, steps)


BUFFER_KINDS = (4, 4)


def buffer(c):
    """A bounded buffer of c slots holding tuples <.a,b.> (a and b from
    0 to 3): a producer puts any tuple while a slot is free, a consumer
    takes any tuple out.  The buffer holds a multiset of at most c of the 16
    tuples: C(16+c, c) states, 735,471 for c = 8."""
    ka, kb = BUFFER_KINDS
    net = ("#define C %d\n" % c
           + "#place free mk(C<. .>)\n"
           "#place kinds mk(<.0..%d.> * <.0..%d.>) lo(<.0,0.>) hi(<.%d,%d.>)\n" % (ka - 1, kb - 1, ka - 1, kb - 1)
           + "#place buf lo(<.0,0.>) hi(<.%d,%d.>)\n" % (ka - 1, kb - 1)
           + "#trans put\nin { free : <. .> ; kinds : <.a,b.> ; }\nout { kinds : <.a,b.> ; buf : <.a,b.> ; }\n#endtr\n"
           "#trans get\nin { buf : <.a,b.> ; }\nout { free : <. .> ; }\n#endtr\n")
    kinds = [(a, b) for a in range(ka) for b in range(kb)]
    counters = [("free", c)] + [("buf%d_%d" % k, 0) for k in kinds]
    steps = []
    for k in kinds:
        steps.append((_guard(["free"]), _moves(["free"], ["buf%d_%d" % k])))
        steps.append((_guard(["buf%d_%d" % k]), _moves(["buf%d_%d" % k], ["free"])))
    return net, _promela(counters, steps)


def philosopher_states(n):
    """Reachable states of philosophers(n): a philosopher thinks, holds one
    fork or eats, and only an eating one keeps its right neighbour from
    holding a fork; the count is the trace of the n-th power of that
    3 x 3 compatibility matrix."""
    m = [[1, 1, 1], [1, 1, 1], [1, 0, 0]]
    power = [[int(i == j) for j in range(3)] for i in range(3)]
    for _ in range(n):
        power = [[sum(power[i][k] * m[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return sum(power[i][i] for i in range(3))


# family -> (generator, states of a size, sizes from about 10^4 to 10^6
# states, label of a size)
FAMILIES = {
    "philosophers": (philosophers, philosopher_states, [11, 12, 13, 14, 15, 16], "philosophers %d"),
    "ring": (ring, lambda n: n * 3 * 2 ** (n - 1), [10, 12, 14, 16], "ring %d"),
    "buffer": (buffer, lambda c: comb(BUFFER_KINDS[0] * BUFFER_KINDS[1] + c, c), [4, 5, 6, 7, 8], "buffer C=%d"),
}
