#!/usr/bin/env python3
"""Writes the rows of pinned_test.cpp's table: per net and option list the
exit status, the node and arrow counts and a digest of everything a run of
the analyser leaves (exit status, standard output and error, the gphdump
listing and the bytes of every graph file).

    pinned.py BINDIR

BINDIR holds the tulmbuild and gphdump of the build whose results the test
pins.  The digest is the one pinned_test.cpp computes (Digest there).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
SUFFIXES = ("gph", "aws", "adr", "hsh", "stk", "err", "lts", "phg", "wsa", "dra")

# The option lists of a run; a mode of several runs in one directory
# separates them by ";" (here: the graph, then its components).
SHORT = ["", "-i", "-m 0", " ; -C"]
MODEL = ["", "-i", "-s", "-m 0", "-i -m 65536", " ; -C"]
BENCH = ["", "-i", "-s", "-L", "-D", "-m 0", "-i -m 65536", " ; -C"]
FULL = ["", "-i", "-s", "-l", "-e", "-f", "-m 0", "-i -m 65536", "-h 61", " ; -C"]
# (net, tulc options, net file, modes).
NETS = [
    ("counter", [], os.path.join(HERE, "nets", "counter.net"), SHORT),
    ("letset", ["-R"], os.path.join(HERE, "nets", "letset.net"), SHORT),
    ("files", [], os.path.join(HERE, "nets", "files.net"), SHORT),
    ("semaphore", [], os.path.join(ROOT, "examples", "semaphore.net"), SHORT),
    ("philosophers8", [], os.path.join(HERE, "nets", "philosophers8.net"), FULL),
    ("ring7", [], os.path.join(HERE, "nets", "ring7.net"), MODEL),
    ("buffer3", [], os.path.join(HERE, "nets", "buffer3.net"), MODEL),
    ("filter4", [], os.path.join(HERE, "nets", "filter4.net"), BENCH + ["-T", "-F", "-s -R -r 7", "-h 61"]),
    ("leader6", [], os.path.join(HERE, "nets", "leader6.net"), BENCH),
    ("pipeline4", [], os.path.join(HERE, "nets", "pipeline4.net"), ["", "-i", "-s", "-L", "-D", "-m 0"]),
    ("filter3v", [], os.path.join(HERE, "nets", "filter3v.net"), ["", "-i", "-s", "-L", "-D", "-m 0", "-s -f"]),
    ("filter3f", [], os.path.join(HERE, "nets", "filter3f.net"), ["", "-i", "-s", "-D"]),
    ("leader6t", [], os.path.join(HERE, "nets", "leader6t.net"), ["", "-i", "-s", "-L", "-D", "-T", "-m 0"]),
]


def fnv(data, h=0xCBF29CE484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def part(h, data):
    h = fnv(b"%d:" % len(data), h)
    return fnv(data, h)


def main():
    bindir = os.path.abspath(sys.argv[1])
    env = dict(os.environ)
    # The analysers read the installation data that BINDIR's tulmbuild names
    # (the test gives them the source tree's).
    with open(os.path.join(bindir, "tulmbuild")) as f:
        m = re.search(r'\$\{TULMPATH:=([^}]*)\}', f.read())
    env["TULMPATH"] = m.group(1).replace("$root", os.path.dirname(bindir)) if m else os.path.join(ROOT, "analyser")
    work = tempfile.mkdtemp(prefix="pinned")
    try:
        for name, tulc, path, modes in NETS:
            d = os.path.join(work, name)
            os.makedirs(d)
            shutil.copy(path, os.path.join(d, name + ".net"))
            subprocess.run([os.path.join(bindir, "tulmbuild")] + tulc + [name], cwd=d, env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for mode in modes:
                run = os.path.join(work, name + "-run")
                os.makedirs(run)
                shutil.copy(os.path.join(d, name + ".dat"), run)
                h = 0xCBF29CE484222325
                runs = []
                for step in mode.split(";"):
                    p = subprocess.run([os.path.join(d, name)] + step.split() + [name], cwd=run, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    runs.append(p)
                    for data in (b"%d" % p.returncode, p.stdout, p.stderr):
                        h = part(h, data)
                dump = subprocess.run([os.path.join(bindir, "gphdump"), name], cwd=run, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for data in (b"%d" % dump.returncode, dump.stdout):
                    h = part(h, data)
                for suffix in SUFFIXES:
                    f = os.path.join(run, name + "." + suffix)
                    h = part(h, suffix.encode())
                    if os.path.exists(f):
                        with open(f, "rb") as fh:
                            h = part(h, fh.read())
                    else:
                        h = part(h, b"-")
                p = runs[0]
                text = p.stdout.decode(errors="replace")
                nodes = re.search(r"Number of nodes: (\d+)", text)
                arrows = re.search(r"Number of arrows: (\d+)", text)
                print('    {"%s", "%s", %d, %s, %s, 0x%016XULL},' % (
                    name, mode, p.returncode, nodes.group(1) if nodes else "-1",
                    arrows.group(1) if arrows else "-1", h))
                shutil.rmtree(run)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
