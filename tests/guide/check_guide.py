#!/usr/bin/env python3
"""Checks the host guide (docs/host-guide.md) against the built plug-in.

    check_guide.py snippets GUIDE CC INCLUDE_DIR...
    check_guide.py fake GUIDE LIBRARY
    check_guide.py errors GUIDE LIBRARY HEADER

snippets: compiles every ```c block of the guide as a host would, with -std=c99 -Wall -Wextra
-pedantic -Werror. A plain ```c block is a whole file. A ```c fragment block holds statements: it
is compiled as the body of a function, with <stdio.h>, <string.h> and hvrch.h included.

fake: scripts the ```json fake-routes block into the plug-in's fake transport and checks that the
calls of the ```json fake-answers block answer exactly what the block shows, members in order.

errors: reads the guide's table of result codes and checks it against hvrch.h (one row for every
code, with its value, and every service error code of a row named in the comment on that code)
and against the plug-in: every HTTP status and service error code a row names, scripted as the
answer to validate, gives that row's code.
"""
import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile

FLAGS = ["-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror"]
KEY = "k123"


def blocks(guide):
    """(line number, info words, text) of every fenced block."""
    found, info, start, body = [], None, 0, []
    with open(guide, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if info is None:
                if line.startswith("```"):
                    info, start, body = line[3:].split(), number + 1, []
            elif line.rstrip("\n") == "```":
                found.append((start, info, "".join(body)))
                info = None
            else:
                body.append(line)
    return found


def source_of(guide, start, kind, text):
    where = '#line %d "%s"\n' % (start, os.path.basename(guide))
    if kind == "fragment":
        return ("#include <stdio.h>\n#include <string.h>\n\n#include \"hvrch.h\"\n\n"
                "void guide_fragment(void);\nvoid guide_fragment(void) {\n" + where + text + "}\n")
    return where + text


def check_snippets(guide, cc, includes):
    snippets = [(start, info[1] if len(info) > 1 else "file", text)
                for start, info, text in blocks(guide) if info and info[0] == "c"]
    if not snippets:
        sys.exit("guide: no C snippet found in %s" % guide)
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        for start, kind, text in snippets:
            if kind not in ("file", "fragment"):
                print("guide: the snippet at line %d is of no known kind: %s" % (start, kind))
                failed += 1
                continue
            path = os.path.join(work, "snippet_%d.c" % start)
            with open(path, "w", encoding="utf-8") as f:
                f.write(source_of(guide, start, kind, text))
            command = [cc] + FLAGS + ["-I" + d for d in includes] + ["-c", path, "-o", path + ".o"]
            run = subprocess.run(command, capture_output=True, text=True)
            if run.returncode != 0:
                print("guide: the snippet at line %d does not compile:\n%s" % (start, run.stderr))
                failed += 1
            else:
                print("guide: the snippet at line %d (%s) compiles" % (start, kind))
    if failed:
        sys.exit("guide: %d of %d snippets failed" % (failed, len(snippets)))
    print("guide: all %d C snippets compile with %s" % (len(snippets), " ".join(FLAGS)))


class Members(list):
    """A JSON object's members as (name, value) pairs, in their order."""


def json_block(guide, role):
    for start, info, text in blocks(guide):
        if info == ["json", role]:
            return json.loads(text, object_pairs_hook=Members)
    sys.exit("guide: no ```json %s block in %s" % (role, guide))


def compact(value):
    """The compact JSON of a value that json_block read, members in their order."""
    if isinstance(value, Members):
        return "{" + ",".join(json.dumps(k) + ":" + compact(v) for k, v in value) + "}"
    if isinstance(value, list):
        return "[" + ",".join(compact(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def plugin(library):
    lib = ctypes.CDLL(library)
    text = ctypes.c_char_p
    for name, args, result in [
        ("hvdl_base_url", [], text), ("hvdl_result_json", [], text), ("hvdl_last_error", [], text),
        ("hvdl_use_fake", [], ctypes.c_int), ("hvdl_fake_reset", [], None), ("hvdl_allow_writes", [ctypes.c_int], ctypes.c_int),
        ("hvdl_fake_set", [text, text, ctypes.c_int, text], ctypes.c_int),
        ("hvdl_validate", [text, text, ctypes.c_int], ctypes.c_int),
        ("hvdl_list", [text, text, text, ctypes.c_int], ctypes.c_int),
        ("hvdl_download", [text, text, text, ctypes.c_int], ctypes.c_int),
    ]:
        getattr(lib, name).argtypes = args
        getattr(lib, name).restype = result
    return lib


def call(lib, settings, what):
    op, _, arg = what.partition(" ")
    if op == "validate":
        return lib.hvdl_validate(settings, None, 0)
    if op == "list":
        return lib.hvdl_list(settings, arg.encode(), None, 0)
    if op == "download":
        return lib.hvdl_download(settings, json.dumps({"Link": arg}).encode(), None, 0)
    sys.exit("guide: the answers block names an unknown call: %s" % what)


def check_fake(guide, library):
    lib = plugin(library)
    base = lib.hvdl_base_url().decode()
    lib.hvdl_use_fake()
    lib.hvdl_allow_writes(1)
    for route, body in json_block(guide, "fake-routes"):
        method, _, url = route.partition(" ")
        url = url.replace("B/", base + "/", 1).replace("apikey=K", "apikey=" + KEY)
        if lib.hvdl_fake_set(method.encode(), url.encode(), 200, compact(body).encode()) != 0:
            sys.exit("guide: the fake refused the route %s" % route)
    settings = json.dumps({"APIKey": KEY}).encode()
    failed = 0
    answers = json_block(guide, "fake-answers")
    for what, want in answers:
        rc = call(lib, settings, what)
        got = lib.hvdl_result_json().decode()
        if rc != 0 or got != compact(want):
            print("guide: %s answered %d %s\n  the guide shows %s" %
                  (what, rc, got or lib.hvdl_last_error().decode(), compact(want)))
            failed += 1
    if failed:
        sys.exit("guide: %d of %d calls differ from the guide" % (failed, len(answers)))
    print("guide: the fake example's %d calls answer as the guide shows" % len(answers))


ERROR_TABLE = "| Code | Value | HTTP status | Service error code, in a 2xx answer |"


def error_rows(guide):
    """(code, value, status cell, service cell) of each row of the guide's result-code table."""
    with open(guide, encoding="utf-8") as f:
        lines = f.read().splitlines()
    heads = [n for n, line in enumerate(lines) if line.startswith(ERROR_TABLE)]
    if len(heads) != 1:
        sys.exit("guide: %d tables of result codes in %s, want 1" % (len(heads), guide))
    rows = []
    for line in lines[heads[0] + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append((cells[0].strip("`"), int(cells[1]), cells[2], cells[3]))
    return rows


def statuses(cell):
    """The statuses a cell names: each number, both ends and the middle of each range."""
    found = []
    for low, high, above in re.findall(r"(\d+)(?: to (\d+)|( and above))?", cell):
        low = int(low)
        if high:
            found += sorted({low, (low + int(high)) // 2, int(high)})
        elif above:
            found += [low, low + 399]
        else:
            found.append(low)
    return found


def header_codes(header):
    """Each result code of the header: its value and the comment about it (before or beside)."""
    with open(header, encoding="utf-8") as f:
        text = f.read()
    pattern = r"(?:/\*\*((?:[^*]|\*(?!/))*)\*/\n)?#define (HVRCH_\w+) (-?\d+)(?: */\*\*<(.*)\*/)?"
    return {m.group(2): (int(m.group(3)), (m.group(1) or "") + (m.group(4) or ""))
            for m in re.finditer(pattern, text)}


def check_errors(guide, library, header):
    rows = error_rows(guide)
    failed = []
    declared = header_codes(header)
    values = {code: value for code, (value, _) in declared.items()}
    if {code: value for code, value, _, _ in rows} != values:
        failed.append("the table's codes and values are not those of hvrch.h: %s" % values)
    lib = plugin(library)
    url = lib.hvdl_base_url().decode() + "/account/infos?apikey=" + KEY
    settings = json.dumps({"APIKey": KEY}).encode()
    account = compact(json_block(guide, "fake-routes")[0][1])
    # Codes no row names, for the row that holds "any other" service code.
    unnamed = ["unknowHost", "aUTH", "floodDetected"]
    checked = 0
    for code, value, status_cell, service_cell in rows:
        cases = [(s, account if 200 <= s <= 299 else "<html><h1>%d</h1></html>" % s)
                 for s in statuses(status_cell)]
        service = re.findall(r"`([^`]+)`", service_cell)
        comment = declared.get(code, (0, ""))[1]
        failed += ["%s: hvrch.h does not name %s beside it" % (code, e)
                   for e in service if not re.search(r"\b%s\b" % re.escape(e), comment)]
        if "any other" in service_cell:
            service += unnamed + [""]
        cases += [(200, json.dumps({"success": False, "error": e, "error_description": "no"}))
                  for e in service]
        for status, body in cases:
            lib.hvdl_fake_reset()
            lib.hvdl_use_fake()
            lib.hvdl_fake_set(b"GET", url.encode(), status, body.encode())
            rc = lib.hvdl_validate(settings, None, 0)
            checked += 1
            if rc != value:
                failed.append("%s: HTTP %d with %s gave %d (%s)" %
                              (code, status, body, rc, lib.hvdl_last_error().decode()))
    lib.hvdl_fake_reset()
    for f in failed:
        print("guide: " + f)
    if failed:
        sys.exit("guide: the table of result codes is not what the plug-in does")
    print("guide: %d result codes as in hvrch.h; %d answers give the code the table shows" %
          (len(rows), checked))


def main(argv):
    if len(argv) >= 4 and argv[1] == "snippets":
        check_snippets(argv[2], argv[3], argv[4:])
    elif len(argv) == 4 and argv[1] == "fake":
        check_fake(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "errors":
        check_errors(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
