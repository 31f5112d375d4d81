#!/usr/bin/env python3
"""Checks that a source tree keeps to the layers its LAYERS file declares.

    check_layers.py [--dot] TREE

TREE/LAYERS lists the layers, the lowest first, one a line:

    # comment lines start with '#'
    name: entry entry ...

An entry is a path relative to TREE without extension naming a file pair (`text` is text.h and
text.cpp, or text.c) or, ending in '/', every file below that folder. Every .h, .c and .cpp file
below TREE belongs to exactly one entry. An `#include "x"` that resolves to a file of the tree
(first from the including file's folder, then from TREE) may reach only its own layer or a lower
one, and the graph of file pairs (a pair is a path without its extension) has no loop, within a
layer neither. `#include <x>` and includes that resolve to nothing in the tree are not followed.

Exits 0 with a one-line summary when the tree keeps its plan, 1 with one line per fault
(`file:line: what`) when it does not, 2 when it cannot run. With --dot it also prints the graph
of pairs, grouped by layer, in Graphviz's language on standard output.
"""
import os
import re
import sys
from collections import deque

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


def check_loops(tree, graph, faults):
    for path in loops(graph):
        rel, number = graph[path[0]][path[1]]
        faults.append("%s:%d: loop %s" % (tree.show(rel), number, " -> ".join(path)))


def write_dot(plan, layer_of, graph, out):
    """The includes between pairs, each layer a box, the lowest at the bottom; an include that
    goes upward or lies on a loop is drawn red."""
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
            style = " [color=red]" if upward or (a, b) in red else ""
            out.write('  "%s" -> "%s"%s;\n' % (a, b, style))
    out.write("}\n")


def report(shown, faults):
    for fault in faults:
        sys.stderr.write(fault + "\n")
    sys.stderr.write("%s: %d fault%s in its layers\n"
                     % (shown, len(faults), "" if len(faults) == 1 else "s"))
    return 1


def main(argv):
    args = argv[1:]
    dot = "--dot" in args
    args = [a for a in args if a != "--dot"]
    if len(args) != 1 or args[0].startswith("-"):
        sys.stderr.write("usage: check_layers.py [--dot] TREE\n")
        return 2
    shown = args[0].rstrip("/") or "/"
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
    check_loops(tree, graph, faults)
    if dot:
        write_dot(plan, layer_of, graph, sys.stdout)
    if faults:
        return report(shown, faults)
    summary = "%s: %d pairs in %d layers, %d includes between pairs, no loop, none upward\n" % (
        shown, len(graph), len(plan.layers), sum(len(v) for v in graph.values()))
    (sys.stderr if dot else sys.stdout).write(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
