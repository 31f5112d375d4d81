#!/usr/bin/env python3
"""Runs the sessions with the sample account that documents show and checks what hvdl shows.

    check_session.py HVDL DOCUMENT...

Every ```console session block of a document is run in order: a line `$ COMMAND` runs COMMAND
through bash in a pseudo-terminal of 80 columns, with hvdl's folder first on PATH and a fresh
home for each document, so that the numbers of one listing carry over to the next command as
they do for a user. The lines after it are what the terminal must show, exactly; a line `...`
stands for any number of lines. The media player is `true`, so that `play` starts nothing.
"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios

COLUMNS, ROWS = 80, 24


def sessions(readme):
    """(line number, command, expected lines) of every command in the session blocks."""
    steps, inside, current = [], False, None
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not inside:
                inside = line.split() == ["```console", "session"]
            elif line == "```":
                inside = False
            elif line.startswith("$ "):
                current = (number, line[2:], [])
                steps.append(current)
            elif current is not None:
                current[2].append(line)
    return steps


def run_in_terminal(command, env):
    """What a terminal of COLUMNS x ROWS shows for the command, as lines without the CRs."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    child = subprocess.Popen(["bash", "-c", command], stdin=follower, stdout=follower,
                             stderr=follower, env=env, start_new_session=True)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the pty is gone once every writer has closed it
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    child.wait()
    text = shown.decode("utf-8", "replace").replace("\r\n", "\n")
    return text.splitlines()


def matches(want, got):
    """Does got fit want, where a `...` line of want stands for any run of lines?"""
    if not want:
        return not got
    if want[0] == "...":
        return any(matches(want[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == want[0] and matches(want[1:], got[1:])


def check(document, hvdl):
    """The number of commands of the document's session blocks that show something else."""
    steps = sessions(document)
    if not steps:
        sys.exit("session: no ```console session block in %s" % document)
    failed = 0
    name = os.path.basename(document)
    with tempfile.TemporaryDirectory() as home:
        env = {"HOME": home, "PATH": os.path.dirname(hvdl) + ":/usr/bin:/bin", "TERM": "xterm",
               "LANG": "C.UTF-8", "HVDL_PLAYER": "true"}
        for number, command, want in steps:
            got = run_in_terminal(command, env)
            if matches(want, got):
                print("session: %s:%d `%s` shows what the document shows" % (name, number, command))
                continue
            failed += 1
            print("session: %s:%d `%s` shows:\n%s\n  the document shows:\n%s" %
                  (name, number, command, "\n".join(got), "\n".join(want)))
    return failed, len(steps)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    hvdl = os.path.abspath(argv[1])
    failed = total = 0
    for document in argv[2:]:
        f, n = check(document, hvdl)
        failed, total = failed + f, total + n
    if failed:
        sys.exit("session: %d of %d commands differ from the documents" % (failed, total))
    print("session: all %d commands show what the documents show" % total)


if __name__ == "__main__":
    main(sys.argv)
