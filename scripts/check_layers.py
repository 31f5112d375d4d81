#!/usr/bin/env python3
"""Checks that a source tree keeps to the layers its LAYERS file declares.

    check_layers.py [--dot] [--objects PATH]... TREE

TREE/LAYERS lists the layers, the lowest first, one a line:

    # comment lines start with '#'
    name: entry entry ...

An entry is a path relative to TREE without extension naming a file pair (`text` is text.h and
text.cpp, or text.c) or, ending in '/', every file below that folder. Every .h, .c and .cpp file
below TREE belongs to exactly one entry. An `#include "x"` that resolves to a file of the tree
(first from the including file's folder, then from TREE) may reach only its own layer or a lower
one, and the graph of file pairs (a pair is a path without its extension) has no loop, within a
layer neither. `#include <x>` and includes that resolve to nothing in the tree are not followed.

With --objects the calls between pairs join the includes, read from the tree's object files:
a header may declare functions another pair defines, and a loop through such a header shows in
no include line. PATH is a folder (every .o below it) or a file naming object files one a line.
An object is named after its source as a build names it (`.../x.cpp.o`); it belongs to the tree
file its name ends with, the longest such, and objects of no tree file are left out. A file
defines the external symbols its objects define strongly (nm's T, D, B, R, G, S; weak, inline
and template copies are not anyone's) and calls those its objects use undefined; a symbol that
more than one file defines is nobody's either. A call may reach only its own layer or a lower
one, and calls and includes together make no loop. Give only the objects of the tree's own
targets: a test built from a file of the same name would be taken for it.

Exits 0 with a one-line summary when the tree keeps its plan, 1 with one line per fault
(`file:line: what`, or `file: what` for a call) when it does not, 2 when it cannot run. With
--dot it also prints the graph of pairs, grouped by layer, in Graphviz's language on standard
output, a call that no include shows dashed.
"""
import argparse
import os
import re
import subprocess
import sys
from collections import deque, namedtuple

SOURCE_EXTENSIONS = (".h", ".c", ".cpp")
LAYERS_FILE = "LAYERS"
LAYER_LINE = re.compile(r"^([A-Za-z0-9_.-]+)\s*:(.*)$")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Plan:
    """The layers as read from LAYERS: entries in order, where each was written."""

    def __init__(self):
        self.layers = []   # layer names, the lowest first
        self.entries = []  # (entry, layer index, line number)


class Tree:
    def __init__(self, root, shown):
        self.root = root    # the folder on disk
        self.shown = shown  # how paths below it are shown in messages
        self.files = sorted(source_files(root))

    def show(self, rel):
        return os.path.join(self.shown, rel)


def source_files(root):
    """Paths, relative to `root` with '/' between folders, of every source file below it."""
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
        for name in names:
            if name.endswith(SOURCE_EXTENSIONS):
                rel = os.path.relpath(os.path.join(folder, name), root)
                yield rel.replace(os.sep, "/")


def pair_of(rel):
    return os.path.splitext(rel)[0]


def read_plan(tree, faults):
    plan = Plan()
    where = tree.show(LAYERS_FILE)
    try:
        with open(os.path.join(tree.root, LAYERS_FILE), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        faults.append("%s: cannot be read: %s" % (where, e.strerror))
        return None
    seen_entries = {}
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        match = LAYER_LINE.match(text)
        if not match:
            faults.append("%s:%d: not a layer line (want 'name: entry entry ...')" % (where, number))
            continue
        name, entries = match.group(1), match.group(2).split()
        if name in plan.layers:
            faults.append("%s:%d: layer '%s' is declared twice" % (where, number, name))
            continue
        if not entries:
            faults.append("%s:%d: layer '%s' has no entry" % (where, number, name))
        plan.layers.append(name)
        for entry in entries:
            if entry.startswith("/") or ".." in entry.split("/"):
                faults.append("%s:%d: entry '%s' leaves the tree" % (where, number, entry))
            elif entry in seen_entries:
                faults.append("%s:%d: entry '%s' is already listed at line %d"
                              % (where, number, entry, seen_entries[entry]))
            else:
                seen_entries[entry] = number
                plan.entries.append((entry, len(plan.layers) - 1, number))
    return plan


def entry_covers(entry, rel):
    if entry.endswith("/"):
        return rel.startswith(entry)
    return pair_of(rel) == entry


def assign_layers(tree, plan, faults):
    """Layer index of every file that belongs to exactly one entry."""
    where = tree.show(LAYERS_FILE)
    owners = {rel: [] for rel in tree.files}
    for entry, layer, number in plan.entries:
        covered = [rel for rel in tree.files if entry_covers(entry, rel)]
        if not covered:
            faults.append("%s:%d: entry '%s' names no file" % (where, number, entry))
        for rel in covered:
            owners[rel].append((entry, layer, number))
    layer_of = {}
    for rel in tree.files:
        found = owners[rel]
        if not found:
            faults.append("%s:1: belongs to no entry of %s" % (tree.show(rel), where))
        elif len(found) > 1:
            listed = ", ".join("'%s' (line %d)" % (e, n) for e, _, n in found)
            faults.append("%s:1: belongs to more than one entry: %s" % (tree.show(rel), listed))
        else:
            layer_of[rel] = found[0][1]
    return layer_of


def resolve(tree, including, name):
    """The tree file an `#include "name"` in `including` reaches, or None."""
    own_folder = os.path.dirname(including)
    for base in (own_folder, ""):
        rel = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if rel.startswith("../") or rel == ".." or os.path.isabs(rel):
            continue
        if os.path.isfile(os.path.join(tree.root, rel)):
            return rel
    return None


def includes(tree, faults):
    """(including file, line number, included tree file) of every include that stays in the tree.
    An include that reaches nothing from here while the tree has a file of that name would only
    be found through a search path the build adds: its edge would go unseen, so it is a fault."""
    found = []
    for rel in tree.files:
        with open(os.path.join(tree.root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE_LINE.match(line)
                if not match:
                    continue
                name = match.group(1)
                target = resolve(tree, rel, name)
                if target is None:
                    elsewhere = [t for t in tree.files if t.endswith("/" + name.lstrip("./"))]
                    if elsewhere:
                        faults.append('%s:%d: includes "%s", which is not found from its folder '
                                      "or the tree's top; the tree has %s"
                                      % (tree.show(rel), number, name, ", ".join(elsewhere)))
                elif target.endswith(SOURCE_EXTENSIONS):
                    found.append((rel, number, target))
    return found


def check_directions(tree, plan, layer_of, edges, faults):
    for rel, number, target in edges:
        if rel not in layer_of or target not in layer_of:
            continue  # already reported as a fault of the plan
        low, high = layer_of[rel], layer_of[target]
        if high > low:
            faults.append("%s:%d: includes %s of layer '%s' from layer '%s' below it"
                          % (tree.show(rel), number, target, plan.layers[high], plan.layers[low]))


Call = namedtuple("Call", "caller callee symbol")  # two tree files and one mangled name
STRONG_DEFINITIONS = set("TDBRGS")


def object_files(paths):
    """Every object file the --objects paths name, each once."""
    found = set()
    for path in paths:
        if os.path.isdir(path):
            for folder, subfolders, names in os.walk(path):
                subfolders.sort()
                found.update(os.path.join(folder, n) for n in names if n.endswith(".o"))
        else:
            with open(path, encoding="utf-8") as f:
                found.update(line.strip() for line in f if line.strip())
    return sorted(os.path.normpath(p) for p in found)


def source_of(tree, obj):
    """The tree file `obj` was compiled from: the longest tail of its name, less '.o', that
    names one; or None."""
    parts = obj[:-len(".o")].replace(os.sep, "/").split("/")
    known = set(tree.files)
    for start in range(len(parts)):
        tail = "/".join(parts[start:])
        if tail in known:
            return tail
    return None


def symbols(obj):
    """(strongly defined, used undefined) external symbols of one object file, mangled."""
    nm = os.environ.get("NM") or "nm"
    done = subprocess.run([nm, "-P", obj], capture_output=True, text=True)
    if done.returncode != 0:
        raise OSError("%s cannot read %s: %s" % (nm, obj, done.stderr.strip()))
    defined, used = set(), set()
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind in STRONG_DEFINITIONS:
            defined.add(name)
        elif kind == "U":
            used.add(name)
    return defined, used


def calls(tree, objects):
    """(calls between tree files, number of objects read): each a Call from the file that uses
    a symbol to the file that defines it, the first such symbol by name for each pair of files."""
    read = []
    for obj in objects:
        source = source_of(tree, obj)
        if source is not None:
            read.append((source,) + symbols(obj))
    definers = {}
    for source, defined, _ in read:
        for name in defined:
            definers.setdefault(name, set()).add(source)
    found = {}
    for caller, _, used in read:
        for name in sorted(used):
            callees = definers.get(name, ())
            if len(callees) != 1:
                continue  # outside the tree, or nobody's own
            callee = next(iter(callees))
            if pair_of(callee) != pair_of(caller):
                found.setdefault((caller, callee), Call(caller, callee, name))
    return sorted(found.values()), len(read)


def demangled(names):
    """Mangled name -> the name a reader knows, through c++filt when it is there."""
    names = sorted(set(names))
    try:
        done = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True,
                              text=True)
        readable = done.stdout.splitlines()
    except OSError:
        readable = []
    if len(readable) != len(names):
        readable = names
    return dict(zip(names, readable))


def check_call_directions(tree, plan, layer_of, found, readable, faults):
    for call in found:
        if call.caller not in layer_of or call.callee not in layer_of:
            continue  # already reported as a fault of the plan
        low, high = layer_of[call.caller], layer_of[call.callee]
        if high > low:
            faults.append("%s: calls %s of %s in layer '%s' from layer '%s' below it"
                          % (tree.show(call.caller), readable[call.symbol], tree.show(call.callee),
                             plan.layers[high], plan.layers[low]))


def add_calls(graph, found):
    """The calls as edges between pairs where no include joins the two already."""
    for call in found:
        a, b = pair_of(call.caller), pair_of(call.callee)
        graph.setdefault(a, {})
        graph.setdefault(b, {})
        graph[a].setdefault(b, call)


def pair_graph(edges):
    """Pair -> {included pair: (file, line) of the first include that makes the edge}."""
    graph = {}
    for rel, number, target in edges:
        a, b = pair_of(rel), pair_of(target)
        graph.setdefault(a, {})
        graph.setdefault(b, {})
        if a != b and b not in graph[a]:
            graph[a][b] = (rel, number)
    return graph


def shortest_loop_through(graph, start):
    """The shortest path start -> ... -> start, or None."""
    came_from = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for nxt in sorted(graph[node]):
            if nxt == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return list(reversed(path)) + [start]
            if nxt not in came_from:
                came_from[nxt] = node
                queue.append(nxt)
    return None


def loops(graph):
    """One shortest loop through each pair that lies on a loop, each loop named once, its
    lowest-named pair first."""
    found = []
    seen = set()
    for start in sorted(graph):
        path = shortest_loop_through(graph, start)
        if path is None:
            continue
        ring = path[:-1]
        first = ring.index(min(ring))
        ring = ring[first:] + ring[:first]
        if tuple(ring) not in seen:
            seen.add(tuple(ring))
            found.append(ring + [ring[0]])
    return found


def check_loops(tree, graph, readable, faults):
    for path in loops(graph):
        first = graph[path[0]][path[1]]
        if isinstance(first, Call):
            where = tree.show(first.caller)
        else:
            where = "%s:%d" % (tree.show(first[0]), first[1])
        edges = (graph[a][b] for a, b in zip(path, path[1:]))
        through = ["%s calls %s of %s"
                   % (tree.show(e.caller), readable[e.symbol], tree.show(e.callee))
                   for e in edges if isinstance(e, Call)]
        faults.append("%s: loop %s" % (where, "; ".join([" -> ".join(path)] + through)))


def write_dot(plan, layer_of, graph, out):
    """The includes and calls between pairs, each layer a box, the lowest at the bottom; an edge
    that goes upward or lies on a loop is drawn red, a call that no include shows dashed."""
    layer_of_pair = {pair_of(rel): layer for rel, layer in layer_of.items()}
    red = {(a, b) for path in loops(graph) for a, b in zip(path, path[1:])}
    out.write("digraph layers {\n  node [shape=box, fontsize=10];\n")
    for index, name in enumerate(plan.layers):
        out.write('  subgraph "cluster_%d" {\n    label="%s";\n' % (index, name))
        for pair in sorted(p for p, layer in layer_of_pair.items() if layer == index):
            out.write('    "%s";\n' % pair)
        out.write("  }\n")
    for a in sorted(graph):
        for b in sorted(graph[a]):
            upward = layer_of_pair.get(b, -1) > layer_of_pair.get(a, len(plan.layers))
            style = ["color=red"] if upward or (a, b) in red else []
            if isinstance(graph[a][b], Call):
                style.append("style=dashed")
            attributes = " [%s]" % ", ".join(style) if style else ""
            out.write('  "%s" -> "%s"%s;\n' % (a, b, attributes))
    out.write("}\n")


def report(shown, faults):
    for fault in faults:
        sys.stderr.write(fault + "\n")
    sys.stderr.write("%s: %d fault%s in its layers\n"
                     % (shown, len(faults), "" if len(faults) == 1 else "s"))
    return 1


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="check_layers.py",
                                     description="Checks a tree against its LAYERS file.")
    parser.add_argument("--dot", action="store_true",
                        help="print the graph of pairs in Graphviz's language")
    parser.add_argument("--objects", action="append", default=[], metavar="PATH",
                        help="add the calls read from these object files (a folder or a list)")
    parser.add_argument("tree", metavar="TREE")
    return parser.parse_args(argv[1:])


def main(argv):
    args = parse_arguments(argv)
    shown = args.tree.rstrip("/") or "/"
    if not os.path.isdir(shown):
        sys.stderr.write("check_layers.py: %s is not a folder\n" % shown)
        return 2
    tree = Tree(os.path.abspath(shown), shown)
    faults = []
    plan = read_plan(tree, faults)
    if plan is None:
        return report(shown, faults)
    layer_of = assign_layers(tree, plan, faults)
    edges = includes(tree, faults)
    check_directions(tree, plan, layer_of, edges, faults)
    graph = pair_graph(edges)
    for rel in tree.files:
        graph.setdefault(pair_of(rel), {})
    include_count = sum(len(v) for v in graph.values())
    found, readable, objects_read = [], {}, 0
    if args.objects:
        try:
            found, objects_read = calls(tree, object_files(args.objects))
        except OSError as e:
            said = "%s: %s" % (e.filename, e.strerror) if e.filename else str(e)
            sys.stderr.write("check_layers.py: %s\n" % said)
            return 2
        if objects_read == 0:
            sys.stderr.write("check_layers.py: no object file of %s in %s\n"
                             % (shown, ", ".join(args.objects)))
            return 2
        readable = demangled(call.symbol for call in found)
        check_call_directions(tree, plan, layer_of, found, readable, faults)
        add_calls(graph, found)
    check_loops(tree, graph, readable, faults)
    if args.dot:
        write_dot(plan, layer_of, graph, sys.stdout)
    if faults:
        return report(shown, faults)
    counted = "%d includes between pairs" % include_count
    if args.objects:
        counted += ", %d calls between files from %d objects" % (len(found), objects_read)
    summary = "%s: %d pairs in %d layers, %s, no loop, none upward\n" % (
        shown, len(graph), len(plan.layers), counted)
    (sys.stderr if args.dot else sys.stdout).write(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
