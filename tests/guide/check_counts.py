#!/usr/bin/env python3
"""Checks the counts the documents state about the project against the tree and the build.

    check_counts.py TREE LIBRARY HVDL ALLOC STRESS

Each row of COUNTS names a document, a pattern whose groups are the counts as the document
writes them (digits, with or without thousands commas, or a word: "two"), and where the true
figures come from. Every row's pattern must be found at least once, and every place it is
found must state the true figures (a blank in a pattern is any run of blanks and line breaks): a count that changes in the tree fails here until the
document says the new one, and a sentence reworded so that the pattern no longer finds it
fails until its row is updated.
"""
import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile

WORDS = {w: n for n, w in enumerate(
    "zero one two three four five six seven eight nine ten eleven twelve".split())}
NUMBER = r"(\d[\d,]*|" + "|".join(WORDS) + r")"


def number(text):
    text = text.lower()
    return WORDS[text] if text in WORDS else int(text.replace(",", ""))


class Build:
    """The tree and what was built from it, each figure found once and kept."""

    def __init__(self, tree, library, hvdl, alloc, stress):
        self.tree, self.library, self.hvdl, self.alloc, self.stress = tree, library, hvdl, alloc, stress
        self.home = tempfile.mkdtemp()
        self.found = {}

    def source(self, path):
        with open(os.path.join(self.tree, path), encoding="utf-8") as f:
            return f.read()

    def search(self, path, pattern):
        """The numbers the pattern's groups find in the file."""
        m = re.search(pattern, self.source(path), re.S)
        if m is None:
            sys.exit("counts: %s no longer holds /%s/; update its row" % (path, pattern))
        return tuple(int(g) for g in m.groups())

    def listed(self, path, pattern):
        """The text of the first group of the pattern in the file."""
        m = re.search(pattern, self.source(path), re.S)
        if m is None:
            sys.exit("counts: %s no longer holds /%s/; update its row" % (path, pattern))
        return m.group(1)

    def printed(self, program, pattern):
        out = subprocess.run([program], capture_output=True, text=True).stdout
        m = re.search(pattern, out)
        if m is None:
            sys.exit("counts: %s printed no /%s/" % (program, pattern))
        return tuple(int(g) for g in m.groups())

    def demo_items(self, folder):
        env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME="", XDG_CONFIG_HOME="")
        run = subprocess.run([self.hvdl, "--demo", "--json", "ls", folder], capture_output=True,
                             text=True, env=env)
        if run.returncode != 0:
            sys.exit("counts: hvdl --demo ls %s failed: %s" % (folder, run.stderr))
        return len(json.loads(run.stdout))

    def page_size(self):
        """The page size the library asks the downloader store for, read off the request."""
        lib = ctypes.CDLL(self.library)
        lib.hvdl_fake_last_url.restype = ctypes.c_char_p
        lib.hvdl_list.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        lib.hvdl_use_fake()
        lib.hvdl_list(b'{"APIKey":"k123"}', b"downloader", None, 0)  # unscripted: 404, but sent
        m = re.search(r"[?&]perPage=(\d+)", lib.hvdl_fake_last_url().decode())
        if m is None:
            sys.exit("counts: the downloader listing asks for no page size")
        return int(m.group(1))

    def figure(self, name):
        if name not in self.found:
            self.found[name] = FIGURES[name](self)
        return self.found[name]


FIGURES = {
    "fuzz targets": lambda b: (len(b.listed("fuzz/CMakeLists.txt",
                                            r"set\(HVDL_FUZZ_TARGETS([^)]*)\)").split()),),
    "allocation failures": lambda b: b.printed(
        b.alloc, r"alloc: (\d+) scenarios, (\d+) injected allocation failures"),
    "stress": lambda b: b.printed(b.stress, r"stress: (\d+) threads, (\d+) operations checked"),
    "unload cycles": lambda b: b.search("scripts/valgrind.sh", r"unload_loop\S* \S+ (\d+)"),
    "host.c lines": lambda b: (b.source("examples/host.c").count("\n"),),
    "jni calls": lambda b: b.search("examples/jni/test/org/example/DebridLinkCheck.java",
                                    r"final int threads = (\d+), tasks = (\d+);")[::-1],
    "installed headers": lambda b: (len(re.findall(r"\.h\b", b.listed(
        "cmake/hvdl_install.cmake",
        r"install\(FILES ([^)]*)DESTINATION \$\{CMAKE_INSTALL_INCLUDEDIR\}"))),),
    "page size": lambda b: (b.page_size(),),
    "demo links": lambda b: (b.demo_items("downloader"),),
    "demo links and page": lambda b: (b.demo_items("downloader"), b.page_size()),
    "demo torrents": lambda b: (b.demo_items("seedbox"),),
    "paging test": lambda b: b.search("tests/e2e/test_paging.cpp",
                                      r"lists_links_in_order\(ls\.out, (\d+)\)")
                             + (b.page_size(),),
    "bench torrents": lambda b: b.search("bench/hvdl_bench.cpp", r"script_fake\(\d+, (\d+), \d+\)"),
    "bench files": lambda b: b.search("bench/hvdl_bench.cpp", r"script_fake\(\d+, \d+, (\d+)\)"),
    "bench programs": lambda b: (len(re.findall(r"add_executable\(hvdl_bench",
                                                b.source("bench/CMakeLists.txt"))),),
    "season names": lambda b: b.search("bench/hvdl_bench.cpp", r"season_corpus\((\d+)\)"),
}

N = NUMBER
# (document, pattern, figure, how the stated counts must compare with the true ones)
COUNTS = [
    ("docs/reliability.md", N + r" scenarios, " + N + r" injected failures", "allocation failures", "=="),
    ("docs/reliability.md", N + r" targets at 10 s per target", "fuzz targets", "=="),
    ("docs/reliability.md", N + r" threads, " + N + r" checked operations", "stress", "=="),
    ("docs/reliability.md", r"loop \(" + N + r" cycles\)", "unload cycles", "=="),
    ("docs/reliability.md", r"unloads the plug-in " + N + r" times", "unload cycles", "=="),
    ("docs/host-guide.md", r"complete host in under " + N + r" lines", "host.c lines", "<"),
    ("docs/host-guide.md", N + r" calls from an executor of " + N + r" threads", "jni calls", "=="),
    ("docs/host-guide.md", r"the " + N + r" headers", "installed headers", "=="),
    ("docs/host-guide.md", r"store out " + N + r" links a page", "page size", "=="),
    ("docs/host-guide.md", r"full page of " + N + r" links", "page size", "=="),
    ("docs/hvdl.md", N + r" hoster\s+links, answered " + N + r" a page", "demo links and page", "=="),
    ("docs/hvdl.md", r"and " + N + r" torrents with their files", "demo torrents", "=="),
    ("docs/hvdl.md", r"store out " + N + r" links a page", "page size", "=="),
    ("docs/maintainers.md", r"account of " + N + r" links that the\s+mock hands out " + N + r" a page",
     "paging test", "=="),
    ("CHANGES.md", r"sample account \(`hvdl --demo`\) holds " + N + r" links", "demo links", "=="),
    ("CHANGES.md", r"full page of " + N + r" links", "page size", "=="),
    ("BENCHMARKS.md", r"page of " + N + r" links: the listing asks for page 0 with " + N + r" per page",
     "page size", "=="),
    ("BENCHMARKS.md", N + r" torrents in one answer", "bench torrents", "=="),
    ("BENCHMARKS.md", r"one torrent record with " + N + r" files", "bench files", "=="),
    ("BENCHMARKS.md", r"the " + N + r" benchmark programs", "bench programs", "=="),
    ("BENCHMARKS.md", r"and " + N + r" generated release names", "season names", "=="),
]


def true_counts(build, figure, compare, stated):
    """The figures the stated ones must match, and whether they do."""
    true = build.figure(figure)
    if len(true) == 1 and len(stated) > 1:
        true = true * len(stated)
    if compare == "<":
        return true, all(s > t for s, t in zip(stated, true))
    return true, tuple(stated) == tuple(true)


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    build = Build(*argv[1:])
    failed = checked = 0
    for document, pattern, figure, compare in COUNTS:
        text = build.source(document)
        places = list(re.finditer(pattern.replace(" ", r"\s+"), text))
        if not places:
            print("counts: %s no longer says /%s/; update its row" % (document, pattern))
            failed += 1
            continue
        for m in places:
            stated = [number(g) for g in m.groups()]
            true, ok = true_counts(build, figure, compare, stated)
            line = text.count("\n", 0, m.start()) + 1
            checked += 1
            if not ok:
                failed += 1
                print("counts: %s:%d says %s; the %s %s %s" % (
                    document, line, " ".join(m.group(0).split()), figure,
                    "are" if len(true) > 1 else "is", ", ".join(str(t) for t in true)))
    if failed:
        sys.exit("counts: %d of %d counts in the documents are wrong" % (failed, checked))
    print("counts: all %d counts in the documents hold" % checked)


if __name__ == "__main__":
    main(sys.argv)
