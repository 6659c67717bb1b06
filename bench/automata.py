"""Random projects of communicating automata for autocast: a few small
automata over shared variables and a buffered channel, whose arcs assign,
test, send and receive.  Through autocast and flatnet they become low-level
nets full of conflicts: every variable and every channel slot is a set of
places read and written by all automata.

    write_project(directory, seed) -> the project file's name

The same seed always gives the same project.
"""
import os
import random

CHANNEL = "c"


def _label(rng, variables, locals_):
    """One arc label: an assignment, a test, a send or a receive, sometimes
    a test joined to an assignment."""
    names = list(variables) + list(locals_)
    domain = dict(variables)
    domain.update(locals_)

    def value(v):
        return rng.randrange(domain[v])

    def assign():
        v = rng.choice(names)
        if rng.random() < 0.5:
            return "%s' = %d" % (v, value(v))
        return "%s' = ('%s + 1) %% %d" % (v, v, domain[v])

    def test():
        v = rng.choice(names)
        return "%s %s %d" % (v, rng.choice(["=", "#"]), value(v))

    kind = rng.random()
    if kind < 0.25:
        return assign()
    if kind < 0.40:
        return test()
    if kind < 0.55:
        return "%s and %s" % (test(), assign())
    if kind < 0.70:
        return "%s! = %d" % (CHANNEL, rng.randrange(2))
    if kind < 0.80:
        v = rng.choice([n for n in names if domain[n] == 2] or names)
        return "%s! = '%s" % (CHANNEL, v) if domain[v] == 2 else "%s! = %d" % (CHANNEL, rng.randrange(2))
    if kind < 0.90:
        v = rng.choice([n for n in names if domain[n] == 2] or [None])
        if v is None:
            return "%s? = %d" % (CHANNEL, rng.randrange(2))
        return "%s' = %s?" % (v, CHANNEL)
    return "%s? = %d" % (CHANNEL, rng.randrange(2))


def _automaton(rng, index, variables):
    states = rng.randint(3, 5)
    locals_ = {}
    if rng.random() < 0.4:
        locals_["l%d" % index] = 2
    lines = ["VOS", "FiniteAutomaton", "FORMAT_N2", "PL"]
    for s in range(states):
        lines.append('%d %d@%d %s "a%d_s%d"' % (s + 1, 60 * s, 60 * index, "1" if s == 0 else "2", index, s))
    lines.append("AR")
    arcs = []
    for s in range(states):
        for _ in range(rng.randint(1, 2)):
            t = (s + 1) % states if rng.random() < 0.6 else rng.randrange(states)
            arcs.append((s, t, _label(rng, variables, locals_)))
    for k, (s, t, label) in enumerate(arcs, 1):
        lines.append('%d %d>%d 30@30 0@0 "<%s>"' % (k, s + 1, t + 1, label))
    decl = " ".join("var %s : {0..%d} init 0;" % (v, d - 1) for v, d in locals_.items())
    lines += ["TX", '"B(PN)2"', '"%s"' % decl]
    return "\n".join(lines) + "\n"


def write_project(directory, seed):
    rng = random.Random(seed)
    variables = {"g0": rng.choice([2, 3])}
    if rng.random() < 0.6:
        variables["g1"] = 2
    capacity = rng.randint(1, 3)
    decl = " ".join("var %s : {0..%d} init 0;" % (v, d - 1) for v, d in variables.items())
    decl += " var %s : chan %d of {0..1};" % (CHANNEL, capacity)
    names = []
    for a in range(3):
        name = "a%d.pfa" % a
        with open(os.path.join(directory, name), "w") as f:
            f.write(_automaton(rng, a, variables))
        names.append(name)
    project = "p.prj"
    with open(os.path.join(directory, project), "w") as f:
        f.write("VOS\nPROJECT_vosPFA\nVAR\n%s\nFA\n%s\n" % (decl, "\n".join(names)))
    return project
