#!/usr/bin/env python3
"""Runs the layer checker over the small trees in layers/ and compares what it says with what
each tree is built to show.

    check_layers_cases.py CHECKER
"""
import os
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers")

# tree, exit status, the lines it must print (faults on standard error, the summary on standard
# output), why the tree is there
CASES = [
    ("clean", 0,
     ["clean: 3 pairs in 3 layers, 3 includes between pairs, no loop, none upward"],
     "a folder entry, an include found from the tree's top, <...> and unknown includes skipped"),
    ("upward", 1,
     ["upward/lib/x.cpp:3: includes \"deep.h\", which is not found from its folder or the "
      "tree's top; the tree has parts/deep.h",
      "upward/lib/x.cpp:2: includes app.h of layer 'high' from layer 'low' below it",
      "upward: 2 faults in its layers"],
     "a lower file reaching up; its own folder's x.h wins over the top one; a tree file "
     "reachable only through a search path the build adds"),
    ("loop", 1,
     ["loop/a.cpp:3: loop a -> d -> a",
      "loop/a.cpp:2: loop a -> b -> c -> a",
      "loop: 2 faults in its layers"],
     "two loops through one pair, each named once; a pair including its own header is none"),
    ("unlisted", 1,
     ["unlisted/LAYERS:3: not a layer line (want 'name: entry entry ...')",
      "unlisted/LAYERS:1: entry 'ghost' names no file",
      "unlisted/dup/two.h:1: belongs to more than one entry: 'dup/' (line 1), 'dup/two' (line 2)",
      "unlisted/stray.cpp:1: belongs to no entry of unlisted/LAYERS",
      "unlisted: 4 faults in its layers"],
     "faults of the plan: a line it cannot read, an empty entry, a file listed twice or never"),
]


def run(checker, tree):
    done = subprocess.run([sys.executable, checker, tree], cwd=HERE, capture_output=True,
                          text=True)
    return done.returncode, (done.stderr + done.stdout).splitlines()


def main(argv):
    checker = os.path.abspath(argv[1])
    failed = 0
    for tree, status, want, why in CASES:
        got_status, got = run(checker, tree)
        if got_status != status or got != want:
            failed += 1
            print("FAIL %s (%s)\n  want exit %d:\n    %s\n  got exit %d:\n    %s"
                  % (tree, why, status, "\n    ".join(want), got_status, "\n    ".join(got)))
        else:
            print("ok   %s" % tree)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
