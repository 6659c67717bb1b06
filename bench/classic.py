"""Conflict-rich families of 1-safe nets in the style of the classic
benchmarks of net unfolding: processes that choose, compete for shared
resources and read shared state, so that the prefix branches at almost every
event and McMillan's order finds its cut-offs late.

Every generator takes a size n and returns the net in the VOS low-level
format (nets.vos).  Shared variables and counters are kept as one place per
value holding a single token; reading a value consumes and reproduces that
token, as a low-level net must.  All nets are 1-safe by construction: every
place belongs to a state machine (a process, a resource, a variable) whose
transitions move its one token.
"""
from nets import vos


def dph_host(n):
    """Dining philosophers with a host: at most n - 1 of the n philosophers
    sit at the table at once (the host counts them); a seated philosopher
    takes the fork on either side first, then the other one, eats, puts
    both back and leaves."""
    places, trans, m = [], [], {"host0"}
    places += ["host%d" % k for k in range(n)]
    for i in range(n):
        places += ["think%d" % i, "seated%d" % i, "left%d" % i, "right%d" % i, "eat%d" % i, "done%d" % i,
                   "fork%d" % i]
        m |= {"think%d" % i, "fork%d" % i}
    for i in range(n):
        j = (i + 1) % n
        for k in range(n - 1):
            trans.append(("sit%d_%d" % (i, k), ["think%d" % i, "host%d" % k], ["seated%d" % i, "host%d" % (k + 1)]))
            trans.append(("leave%d_%d" % (i, k), ["done%d" % i, "host%d" % (k + 1)], ["think%d" % i, "host%d" % k]))
        trans.append(("takeleft%d" % i, ["seated%d" % i, "fork%d" % i], ["left%d" % i]))
        trans.append(("takeright%d" % i, ["seated%d" % i, "fork%d" % j], ["right%d" % i]))
        trans.append(("thenright%d" % i, ["left%d" % i, "fork%d" % j], ["eat%d" % i]))
        trans.append(("thenleft%d" % i, ["right%d" % i, "fork%d" % i], ["eat%d" % i]))
        trans.append(("release%d" % i, ["eat%d" % i], ["done%d" % i, "fork%d" % i, "fork%d" % j]))
    return vos(places, trans, m)


def dph_manager(n):
    """Dining philosophers with a fork manager: a philosopher asks the
    manager for both forks and hands them back through it; the manager
    serves one request at a time and grants only when both forks are free."""
    places, trans, m = ["idle"], [], {"idle"}
    for i in range(n):
        places += ["think%d" % i, "hungry%d" % i, "granted%d" % i, "eat%d" % i, "full%d" % i, "fork%d" % i,
                   "busy%d" % i]
        m |= {"think%d" % i, "fork%d" % i}
    for i in range(n):
        j = (i + 1) % n
        trans.append(("ask%d" % i, ["think%d" % i], ["hungry%d" % i]))
        trans.append(("grant%d" % i, ["hungry%d" % i, "idle", "fork%d" % i, "fork%d" % j],
                      ["granted%d" % i, "busy%d" % i]))
        trans.append(("served%d" % i, ["busy%d" % i], ["idle"]))
        trans.append(("eat%d" % i, ["granted%d" % i], ["eat%d" % i]))
        trans.append(("finish%d" % i, ["eat%d" % i], ["full%d" % i]))
        trans.append(("giveback%d" % i, ["full%d" % i, "idle"], ["think%d" % i, "fork%d" % i, "fork%d" % j, "idle"]))
    return vos(places, trans, m)


def elevator(n):
    """An elevator serving n floors: a button per floor that a user may
    press at any time; the car opens its door at a floor whose button is on
    (which turns it off), and with the door shut moves one floor up or down
    towards any floor whose button is on, reading the buttons as it goes."""
    places, trans, m = ["shut", "open"], [], {"shut", "at0"}
    for f in range(n):
        places += ["at%d" % f, "off%d" % f, "on%d" % f]
        m.add("off%d" % f)
    for f in range(n):
        trans.append(("press%d" % f, ["off%d" % f], ["on%d" % f]))
        trans.append(("serve%d" % f, ["at%d" % f, "on%d" % f, "shut"], ["at%d" % f, "off%d" % f, "open"]))
        for g in range(n):
            if g > f:
                trans.append(("up%d_%d" % (f, g), ["at%d" % f, "shut", "on%d" % g],
                              ["at%d" % (f + 1), "shut", "on%d" % g]))
            elif g < f:
                trans.append(("down%d_%d" % (f, g), ["at%d" % f, "shut", "on%d" % g],
                              ["at%d" % (f - 1), "shut", "on%d" % g]))
    trans.append(("close", ["open"], ["shut"]))
    return vos(places, trans, m)


def fifo(n):
    """A FIFO of n cells carrying bits: the producer puts a 0 or a 1 into the
    first cell when it is empty, every value moves on to the next empty
    cell, and the consumer takes values from the last cell."""
    places, trans, m = [], [], set()
    for i in range(n):
        places += ["empty%d" % i, "zero%d" % i, "one%d" % i]
        m.add("empty%d" % i)
    trans.append(("put0", ["empty0"], ["zero0"]))
    trans.append(("put1", ["empty0"], ["one0"]))
    for i in range(n - 1):
        for v in ("zero", "one"):
            trans.append(("move%s%d" % (v, i), ["%s%d" % (v, i), "empty%d" % (i + 1)],
                          ["empty%d" % i, "%s%d" % (v, i + 1)]))
    for v in ("zero", "one"):
        trans.append(("get%s" % v, ["%s%d" % (v, n - 1)], ["empty%d" % (n - 1)]))
    return vos(places, trans, m)


def de_bruijn(n, tokens=2):
    """A network on the de Bruijn graph of order n over two letters: node i
    (of 2^n) passes a message on to node 2i or 2i + 1 (modulo 2^n) when that
    node is free; `tokens` messages travel at once."""
    size = 2 ** n
    places, trans, m = [], [], set()
    for i in range(size):
        places += ["free%d" % i, "busy%d" % i]
    busy = {k * size // tokens for k in range(tokens)}
    for i in range(size):
        m.add(("busy%d" if i in busy else "free%d") % i)
    for i in range(size):
        for j in sorted({(2 * i) % size, (2 * i + 1) % size}):
            if j == i:
                continue
            trans.append(("send%d_%d" % (i, j), ["busy%d" % i, "free%d" % j], ["free%d" % i, "busy%d" % j]))
    return vos(places, trans, m)


def gas_station(n):
    """A gas station with one operator, one pump and n customers, not queued:
    a customer prepays the operator, who then switches the pump on for that
    customer; the customer pumps, the pump reports the amount to the
    operator, and the operator hands the customer the change."""
    places, trans, m = ["opfree", "pumpfree", "pumpready", "pumping"], [], {"opfree", "pumpfree"}
    for i in range(n):
        places += ["cidle%d" % i, "cpaid%d" % i, "cpump%d" % i, "cchange%d" % i, "opset%d" % i, "opchange%d" % i,
                   "for%d" % i, "report%d" % i]
        m.add("cidle%d" % i)
    for i in range(n):
        trans.append(("prepay%d" % i, ["cidle%d" % i, "opfree"], ["cpaid%d" % i, "opset%d" % i]))
        trans.append(("activate%d" % i, ["opset%d" % i, "pumpfree"], ["opfree", "for%d" % i]))
        trans.append(("start%d" % i, ["cpaid%d" % i, "for%d" % i], ["cpump%d" % i, "pumping"]))
        trans.append(("stop%d" % i, ["cpump%d" % i, "pumping"], ["cchange%d" % i, "report%d" % i]))
        trans.append(("charge%d" % i, ["report%d" % i, "opfree"], ["opchange%d" % i, "pumpfree"]))
        trans.append(("change%d" % i, ["opchange%d" % i, "cchange%d" % i], ["opfree", "cidle%d" % i]))
    return vos(places, trans, m)


def readers_writers(n, writers=2):
    """n readers and `writers` writers over one shared resource: a reader
    starts while no writer writes and raises the count of readers, a writer
    starts only when that count is zero and no other writer writes."""
    places, trans, m = ["nowriter"], [], {"nowriter", "count0"}
    places += ["count%d" % k for k in range(n + 1)]
    for i in range(n):
        places += ["ridle%d" % i, "rread%d" % i]
        m.add("ridle%d" % i)
    for w in range(writers):
        places += ["widle%d" % w, "wwrite%d" % w]
        m.add("widle%d" % w)
    for i in range(n):
        for k in range(n):
            trans.append(("startread%d_%d" % (i, k), ["ridle%d" % i, "count%d" % k, "nowriter"],
                          ["rread%d" % i, "count%d" % (k + 1), "nowriter"]))
            trans.append(("endread%d_%d" % (i, k), ["rread%d" % i, "count%d" % (k + 1)],
                          ["ridle%d" % i, "count%d" % k]))
    for w in range(writers):
        trans.append(("startwrite%d" % w, ["widle%d" % w, "count0", "nowriter"], ["wwrite%d" % w]))
        trans.append(("endwrite%d" % w, ["wwrite%d" % w], ["widle%d" % w, "count0", "nowriter"]))
    return vos(places, trans, m)


def scheduler(n):
    """Milner's cyclic scheduler of n cells: the token lets a cell start its
    task; the cell then finishes the task and passes the token on, in either
    order (a choice), and waits for the token again."""
    places, trans, m = [], [], {"token0"}
    for i in range(n):
        places += ["token%d" % i, "wait%d" % i, "started%d" % i, "done%d" % i, "passed%d" % i]
        m.add("wait%d" % i)
    for i in range(n):
        j = (i + 1) % n
        trans.append(("start%d" % i, ["wait%d" % i, "token%d" % i], ["started%d" % i]))
        trans.append(("finish%d" % i, ["started%d" % i], ["done%d" % i]))
        trans.append(("thenpass%d" % i, ["done%d" % i], ["wait%d" % i, "token%d" % j]))
        trans.append(("pass%d" % i, ["started%d" % i], ["passed%d" % i, "token%d" % j]))
        trans.append(("thenfinish%d" % i, ["passed%d" % i], ["wait%d" % i]))
    return vos(places, trans, m)


def peterson(n):
    """Peterson's mutual exclusion for n processes (the filter lock): at each
    level 1 … n - 1 a process names itself the level's victim and goes on
    once every other process stands below that level or another process has
    become the victim; the levels and victims are shared variables, read one
    value at a time, so every check races with the others' writes."""
    places, trans, m = [], [], set()
    for i in range(n):
        places += ["idle%d" % i, "crit%d" % i] + ["lvl%d_%d" % (i, v) for v in range(n)]
        m |= {"idle%d" % i, "lvl%d_0" % i}
        for lv in range(1, n):
            places += ["set%d_%d" % (i, lv), "pass%d_%d" % (i, lv)]
            places += ["chk%d_%d_%d" % (i, lv, k) for k in range(n - 1)]
    for lv in range(1, n):
        places += ["victim%d_%d" % (lv, v) for v in range(n)]
        m.add("victim%d_0" % lv)
    for i in range(n):
        others = [k for k in range(n) if k != i]
        trans.append(("try%d" % i, ["idle%d" % i, "lvl%d_0" % i], ["set%d_1" % i, "lvl%d_1" % i]))
        for lv in range(1, n):
            for v in range(n):
                trans.append(("victim%d_%d_%d" % (i, lv, v), ["set%d_%d" % (i, lv), "victim%d_%d" % (lv, v)],
                              ["chk%d_%d_0" % (i, lv), "victim%d_%d" % (lv, i)]))
            for pos, k in enumerate(others):
                here = "chk%d_%d_%d" % (i, lv, pos)
                after = "chk%d_%d_%d" % (i, lv, pos + 1) if pos + 1 < len(others) else "pass%d_%d" % (i, lv)
                for lk in range(lv):
                    trans.append(("below%d_%d_%d_%d" % (i, lv, k, lk), [here, "lvl%d_%d" % (k, lk)],
                                  [after, "lvl%d_%d" % (k, lk)]))
                for v in range(n):
                    if v != i:
                        trans.append(("other%d_%d_%d_%d" % (i, lv, pos, v), [here, "victim%d_%d" % (lv, v)],
                                      ["pass%d_%d" % (i, lv), "victim%d_%d" % (lv, v)]))
            if lv < n - 1:
                trans.append(("up%d_%d" % (i, lv), ["pass%d_%d" % (i, lv), "lvl%d_%d" % (i, lv)],
                              ["set%d_%d" % (i, lv + 1), "lvl%d_%d" % (i, lv + 1)]))
            else:
                trans.append(("enter%d" % i, ["pass%d_%d" % (i, lv)], ["crit%d" % i]))
        trans.append(("leave%d" % i, ["crit%d" % i, "lvl%d_%d" % (i, n - 1)], ["idle%d" % i, "lvl%d_0" % i]))
    return vos(places, trans, m)


# name, generator, sizes to run (small to large): McMillan's prefixes of
# about 10^4 to 10^6 events where the family grows that far.
FAMILIES = [
    ("dph_host", dph_host, [4, 5]),
    ("dph_manager", dph_manager, [11, 12, 13]),
    ("elevator", elevator, [5, 6]),
    ("fifo", fifo, [12, 14, 16]),
    ("de_bruijn", de_bruijn, [6, 7, 8]),
    ("gas_station", gas_station, [10, 20, 30]),
    ("readers_writers", readers_writers, [6, 7, 8]),
    ("scheduler", scheduler, [7, 8]),
    ("peterson", peterson, [3]),
]
