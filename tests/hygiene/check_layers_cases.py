#!/usr/bin/env python3
"""Runs the layer checker over the small trees in layers/ and compares what it says with what
each tree is built to show.

    check_layers_cases.py CHECKER [COMPILER]

A tree checked with its calls has its .cpp files compiled with COMPILER (default c++) into a
temporary folder, each object named after its source as a build names it; the checker is given
that folder, or a file listing the objects, or an empty folder. In what the checker prints,
OBJECTS stands for the temporary folder.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers")

# tree, how its objects are given (None: not at all, "folder", "list", "empty"), exit status,
# the lines it must print (faults on standard error, the summary on standard output), why the
# tree is there
CASES = [
    ("clean", None, 0,
     ["clean: 3 pairs in 3 layers, 3 includes between pairs, no loop, none upward"],
     "a folder entry, an include found from the tree's top, <...> and unknown includes skipped"),
    ("upward", None, 1,
     ["upward/lib/x.cpp:3: includes \"deep.h\", which is not found from its folder or the "
      "tree's top; the tree has parts/deep.h",
      "upward/lib/x.cpp:2: includes app.h of layer 'high' from layer 'low' below it",
      "upward: 2 faults in its layers"],
     "a lower file reaching up; its own folder's x.h wins over the top one; a tree file "
     "reachable only through a search path the build adds"),
    ("loop", None, 1,
     ["loop/a.cpp:3: loop a -> d -> a",
      "loop/a.cpp:2: loop a -> b -> c -> a",
      "loop: 2 faults in its layers"],
     "two loops through one pair, each named once; a pair including its own header is none"),
    ("unlisted", None, 1,
     ["unlisted/LAYERS:3: not a layer line (want 'name: entry entry ...')",
      "unlisted/LAYERS:1: entry 'ghost' names no file",
      "unlisted/dup/two.h:1: belongs to more than one entry: 'dup/' (line 1), 'dup/two' (line 2)",
      "unlisted/stray.cpp:1: belongs to no entry of unlisted/LAYERS",
      "unlisted: 4 faults in its layers"],
     "faults of the plan: a line it cannot read, an empty entry, a file listed twice or never"),
    ("calls_loop", "list", 1,
     ["calls_loop/a.cpp: calls b_step(int) of calls_loop/b.cpp in layer 'high' from layer 'low' "
      "below it",
      "calls_loop/a.cpp: loop a -> b -> a; calls_loop/a.cpp calls b_step(int) of calls_loop/b.cpp; "
      "calls_loop/b.cpp calls a_step(int) of calls_loop/a.cpp",
      "calls_loop: 2 faults in its layers"],
     "two files calling each other through a third header, the lower one calling up, which no "
     "include line shows"),
    ("calls_clean", "folder", 0,
     ["calls_clean: 3 pairs in 2 layers, 2 includes between pairs, 2 calls between files from 3 "
      "objects, no loop, none upward"],
     "calls down only; a hook two programs define and a weak default are nobody's, inline "
     "copies neither"),
    ("calls_clean", "empty", 2,
     ["check_layers.py: no object file of calls_clean in OBJECTS"],
     "objects not built yet fail the check rather than pass it"),
]


def compile_tree(compiler, tree, into):
    """Object files of the tree's .cpp files, built into `into`; their paths."""
    objects = []
    for name in sorted(os.listdir(os.path.join(HERE, tree))):
        if name.endswith(".cpp"):
            obj = os.path.join(into, name + ".o")
            subprocess.run([compiler, "-c", os.path.join(HERE, tree, name), "-o", obj],
                           check=True)
            objects.append(obj)
    return objects


def objects_arguments(compiler, tree, given, scratch):
    """The checker's --objects arguments for one case."""
    if given is None:
        return []
    folder = os.path.join(scratch, "objects")
    os.makedirs(folder)
    if given == "empty":
        return ["--objects", folder]
    objects = compile_tree(compiler, tree, folder)
    if given == "folder":
        return ["--objects", folder]
    listing = os.path.join(scratch, "objects.txt")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("".join(o + "\n" for o in objects))
    return ["--objects", listing]


def run(checker, compiler, tree, given):
    with tempfile.TemporaryDirectory() as scratch:
        arguments = objects_arguments(compiler, tree, given, scratch)
        done = subprocess.run([sys.executable, checker] + arguments + [tree], cwd=HERE,
                              capture_output=True, text=True)
        said = (done.stderr + done.stdout).replace(os.path.join(scratch, "objects"), "OBJECTS")
    return done.returncode, said.splitlines()


def main(argv):
    checker = os.path.abspath(argv[1])
    compiler = argv[2] if len(argv) > 2 else "c++"
    failed = 0
    for tree, given, status, want, why in CASES:
        got_status, got = run(checker, compiler, tree, given)
        if got_status != status or got != want:
            failed += 1
            print("FAIL %s (%s)\n  want exit %d:\n    %s\n  got exit %d:\n    %s"
                  % (tree, why, status, "\n    ".join(want), got_status, "\n    ".join(got)))
        else:
            print("ok   %s%s" % (tree, "" if given is None else " (objects: %s)" % given))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
