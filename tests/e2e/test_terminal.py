#!/usr/bin/env python3
"""hvdl as a person sees it: run in a pseudo-terminal of a fixed size, against the loopback
mock service, with the screen rebuilt from the bytes hvdl wrote to it.

    test_terminal.py --hvdl PATH [unittest options]

The screen model is a small terminal of its own (printable characters with their widths, CR,
LF, backspace, erase-to-end-of-line and the wrap at the right margin). Every other control
character or escape sequence that reaches it is recorded as something a real terminal would
have acted on, and no test allows any.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mock_service  # noqa: E402  (the names the service sends)

HVDL = None  # set from the command line
HOSTILE_KEY = mock_service.HOSTILE_KEY
SLOW_KEY = mock_service.SLOW_KEY
ERASE_LINE = re.compile(r"\x1b\[0?K")
# Characters beyond ASCII that reorder or break text on a terminal instead of being shown.
INVISIBLE = set("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"
                "\u2028\u2029"
                # and the format characters that show nothing at all
                "\u00ad\u180e\u200b\u2060\u2061\u2062\u2063\u2064\ufeff")
ZWJ = "\u200d"


def char_width(ch):
    if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me") or ch == ZWJ:
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def joins(prev, ch):
    """Whether `ch`, after `prev`, is drawn in the same cell as `prev`: as tmux 3.3 draws them,
    a zero-width joiner and the pictograph it binds take no column of their own."""
    return char_width(ch) == 0 or (prev == ZWJ and unicodedata.category(ch) == "So")


class Screen:
    """What a terminal of `rows` x `cols` shows after the bytes fed to it."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.lines = [self.blank() for _ in range(rows)]
        self.scrolled_off = []
        self.row = self.col = 0
        self.wrap_pending = False
        self.wraps = 0
        self.acted_on = []  # controls and sequences a real terminal would have obeyed
        self.last = ""  # the character drawn last

    def blank(self):
        return [" "] * self.cols

    def feed(self, data):
        text = data.decode("utf-8")  # hvdl writes well-formed UTF-8, or this fails
        i = 0
        while i < len(text):
            erase = ERASE_LINE.match(text, i)
            if erase:
                for c in range(min(self.col, self.cols - 1), self.cols):
                    self.lines[self.row][c] = " "
                i = erase.end()
                continue
            ch = text[i]
            if ch == "\r":
                self.col, self.wrap_pending = 0, False
            elif ch == "\n":
                self.line_feed()
            elif ch == "\b":
                self.col, self.wrap_pending = max(0, self.col - 1), False
            elif unicodedata.category(ch) == "Cc" or ch in INVISIBLE:
                self.acted_on.append(repr(text[i:i + 16]))
            else:
                self.put(ch)
            i += 1

    def line_feed(self):
        self.wrap_pending = False
        if self.row + 1 < self.rows:
            self.row += 1
        else:
            self.scrolled_off.append(self.lines.pop(0))
            self.lines.append(self.blank())

    def put(self, ch):
        width = char_width(ch)
        if joins(self.last, ch):  # a combining mark or a joined pictograph
            self.last = ch
            c = max(0, self.col - 1)
            self.lines[self.row][c] += ch
            return
        self.last = ch
        if self.wrap_pending or self.col + width > self.cols:
            self.wraps += 1
            self.col = 0
            self.line_feed()
        self.lines[self.row][self.col] = ch
        if width == 2:
            self.lines[self.row][self.col + 1] = ""
        self.col += width
        if self.col >= self.cols:
            self.col, self.wrap_pending = self.cols - 1, True

    def text_lines(self):
        """Every line shown, scrolled-off ones first, without trailing blanks and blank lines."""
        lines = ["".join(cells).rstrip() for cells in self.scrolled_off + self.lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def text(self):
        return "\n".join(self.text_lines())


def display_width(s):
    return sum(0 if joins(prev, ch) else char_width(ch) for prev, ch in zip(" " + s, s))


class Service:
    """The mock service with its throwaway certificate authority, in a scratch folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="hvdl-tty-")
        os.mkdir(self.media_dir())
        subprocess.run(["bash", os.path.join(HERE, "make_certs.sh"), self.dir, "debrid-link.com"],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "mock_service.py"),
             "--cert", os.path.join(self.dir, "server.pem"),
             "--key", os.path.join(self.dir, "server.key"),
             "--log", os.path.join(self.dir, "requests.log"),
             "--media", self.media_dir()],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        # The first line names the HTTPS port, then the plain-HTTP one.
        line = self.proc.stdout.readline()
        self.proc.stdout.close()
        try:
            self.port = int(line.split()[0])
        except (IndexError, ValueError):
            self.proc.kill()
            raise RuntimeError("the mock service did not start: %r" % line)

    def media_dir(self):
        """The folder the mock serves files from (under /e2e/media/ and /e2e/get/)."""
        return os.path.join(self.dir, "media")

    def transport(self):
        return ["--connect-to", "debrid-link.com:443:127.0.0.1:%d" % self.port,
                "--cacert", os.path.join(self.dir, "ca.pem")]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


SERVICE = None


def setUpModule():
    global SERVICE
    SERVICE = Service()


def tearDownModule():
    SERVICE.stop()


class Run:
    """How a run ended: what the terminal received, and what went to a pipe instead."""

    def __init__(self, exit_code, raw, out, err):
        self.exit_code, self.raw, self.out, self.err = exit_code, raw, out, err


def raw_controls(data):
    """The characters in `data` that a terminal would act on, other than line feeds."""
    return [ch for ch in data.decode("utf-8")
            if (unicodedata.category(ch) == "Cc" and ch != "\n") or ch in INVISIBLE]


def take_terminal():
    """Makes standard input, a terminal, the new session's controlling terminal, so that Ctrl-C
    typed there reaches the process as SIGINT."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="hvdl-tty-home-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def hvdl(self, key, args, rows=60, cols=60, stdin_tty=True, stdout_tty=True, stderr_tty=True,
             env=None, typed=None, ctrl_c_after=None):
        """Runs hvdl as the account of `key`, with the terminal as its controlling terminal (its
        /dev/tty); the terminal gets the streams marked _tty. With `typed`, the user types those
        bytes once hvdl asks for the API key. With `ctrl_c_after`, the user presses Ctrl-C once
        those bytes have shown. A variable of `env` set to None is left out."""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"), "HVDL_API_KEY": key,
                    "TERM": "xterm", "LANG": "C", "LC_ALL": "C"}  # widths must not need LANG
        full_env.update(env or {})
        full_env = {name: value for name, value in full_env.items() if value is not None}
        out_file = tempfile.TemporaryFile()
        err_file = tempfile.TemporaryFile()
        tty_name = os.ttyname(slave)
        args = [tty_name if a == "{tty}" else a for a in args]

        def take_terminal():  # runs in the child, once it leads a session of its own
            fd = os.open(tty_name, os.O_RDWR)
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
            os.close(fd)

        proc = subprocess.Popen([HVDL] + SERVICE.transport() + args,
                                stdin=slave if stdin_tty else subprocess.DEVNULL,
                                stdout=slave if stdout_tty else out_file,
                                stderr=slave if stderr_tty else err_file,
                                env=full_env, start_new_session=True, preexec_fn=take_terminal)
        os.close(slave)
        raw = b""
        deadline = time.monotonic() + 60
        while True:
            # A run that hangs (waiting for input it will never get) is killed and fails.
            if not select.select([master], [], [], max(0, deadline - time.monotonic()))[0]:
                proc.kill()
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: every writer of the terminal has gone
                break
            if not chunk:
                break
            raw += chunk
            if ctrl_c_after is not None and ctrl_c_after in raw:
                os.write(master, b"\x03")
                ctrl_c_after = None
            if typed is not None and raw.endswith(b"API key: "):
                os.write(master, typed)
                typed = None
        os.close(master)
        code = proc.wait(timeout=60)
        out_file.seek(0)
        err_file.seek(0)
        run = Run(code, raw, out_file.read(), err_file.read())
        out_file.close()
        err_file.close()
        return run

    def screen(self, run, rows=60, cols=60):
        s = Screen(rows, cols)
        s.feed(run.raw)
        self.assertEqual(s.acted_on, [], "controls reached the terminal")
        return s

    def test_hostile_names_show_escaped_in_a_table_that_fits(self):
        run = self.hvdl(HOSTILE_KEY, ["ls", "downloader"])
        self.assertEqual(run.exit_code, 0, run.raw)
        self.assertNotIn(b"\x1b", run.raw)
        screen = self.screen(run)
        self.assertEqual(screen.wraps, 0, screen.text())
        lines = screen.text_lines()
        shown = {
            "csi": "Colour.\\x1b[31mRED\\x1b[0m.mkv",
            "osc-title": "Title.\\x1b]0;owned\\x07.mkv",
            "osc-52": "Clip.\\x1b]52;c;aGVsbG8=\\x07.mkv",
            "bel": "Bell.\\x07.mkv",
            "backspace": "Hidden\\x08\\x08\\x08\\x08\\x08\\x08Shown.mkv",
            "cr": "Carriage\\x0dReturn.mkv",
            "bidi": "Invoice.\\u202ekvm.exe",
            "c1-csi": "C1.\\u009b31mRed.mkv",
            "line-separator": "Line\\u2028Separator.mkv",
            "wide": "\u6771\u4eac\u7269\u8a9e.1953.mkv",
            "combining": "Cafe\u0301.Society.mkv",
            "long": "A.Very.Long.NameA.Very.Long.NameA.Very.\u2026",  # cut to 40 columns
            "zero-width": "Zero\\u200bWidth\\u00ad\\u2060\\ufeff.mkv",
            "emoji": mock_service.HOSTILE_NAMES["emoji"],
            "flood": "Flood.a" + "\u0301" * 31 + ".mkv",  # the cell keeps 64 bytes at most
        }
        self.assertEqual(list(shown), list(mock_service.HOSTILE_NAMES))
        for row, (kind, name) in enumerate(shown.items(), start=1):
            with self.subTest(kind=kind):
                self.assertRegex(lines[row], r"^ *%d  %s +file +1\.0 MiB$" % (row, re.escape(name)))
        table = lines[:51]
        self.assertEqual({display_width(line) for line in table}, {60},
                         "every row ends at the screen's edge, where the SIZE column ends")
        # A full page led to the next one, which was empty: the listing is the whole store.
        self.assertEqual(lines[51:], [])

    def test_messages_break_between_words_at_any_width(self):
        for cols in (20, 60):
            with self.subTest(cols=cols):
                run = self.hvdl(mock_service.GOOD_KEY, ["lss"], cols=cols)
                self.assertEqual(run.exit_code, 2, run.raw)
                screen = self.screen(run, cols=cols)
                self.assertEqual(screen.wraps, 0, screen.text())
                self.assertIn("did you mean 'ls'?", " ".join(screen.text_lines()))

    def test_a_key_typed_at_the_terminal_is_never_shown(self):
        # Standard input at the terminal, and a key file that is the terminal (/dev/tty, or the
        # terminal's own device) while standard input is something else.
        for key_file, stdin_tty in [("-", True), ("/dev/tty", False), ("{tty}", False)]:
            with self.subTest(key_file=key_file):
                run = self.hvdl("", ["--key-file", key_file, "validate"], stdin_tty=stdin_tty,
                                env={"HVDL_API_KEY": ""},
                                typed=mock_service.GOOD_KEY.encode() + b"\r")
                self.assertEqual(run.exit_code, 0, run.raw)
                self.assertNotIn(mock_service.GOOD_KEY.encode(), run.raw)
                lines = self.screen(run).text_lines()
                self.assertEqual(lines[0], "API key:")
                self.assertIn("e2e@example.org", "\n".join(lines[1:]))

    def test_piped_output_is_one_line_per_item_and_never_cut(self):
        run = self.hvdl(HOSTILE_KEY, ["ls", "--limit", "50", "downloader"], stdout_tty=False,
                        env={"COLUMNS": "40"})
        self.assertEqual(run.exit_code, 0, run.raw)
        self.assertEqual(raw_controls(run.out.replace(b"\t", b"")), [])
        rows = [line.split("\t") for line in run.out.decode("utf-8").splitlines()]
        self.assertEqual(len(rows), 50, "one line per item, no header")
        self.assertEqual(rows[0], ["1", "Colour.\\x1b[31mRED\\x1b[0m.mkv", "file", "1048576"])
        self.assertEqual(rows[11][1], mock_service.HOSTILE_NAMES["long"])
        self.assertEqual({len(row) for row in rows}, {4})
        self.assertNotIn("\u2026".encode(), run.out)
        # The note is for the person at the terminal, out of the way of the rows.
        self.assertEqual(self.screen(run).text_lines(),
                         ["hvdl: First 50 links shown (--limit); there may be more."])

    def test_tables_fit_every_width_from_20_columns(self):
        files = os.path.join(self.home, "files")
        os.mkdir(files)
        commands = [
            (HOSTILE_KEY, ["ls", "downloader"]),
            (HOSTILE_KEY, ["ls", "seedbox"]),
            (mock_service.GOOD_KEY, ["ls", "ssb-201"]),
            (mock_service.GOOD_KEY, ["validate"]),
            (HOSTILE_KEY, ["--allow-writes", "add",
                           "https://debrid-link.com/e2e/hoster/Movie.\x1b]0;owned\x07.mkv"]),
            (mock_service.GOOD_KEY, ["info"]),
            (mock_service.GOOD_KEY, ["episode", "Show.S01E02.mkv",
                                     "A.Rather.Long.Show.Name.S02E11.1080p.mkv"]),
        ]
        for cols in (20, 21, 24, 30, 35, 42, 60, 100):
            for key, args in commands:
                with self.subTest(cols=cols, args=args[-1]):
                    run = self.hvdl(key, args, cols=cols)
                    self.assertEqual(run.exit_code, 0, run.raw)
                    screen = self.screen(run, cols=cols)
                    self.assertEqual(screen.wraps, 0, screen.text())
                    lines = screen.text_lines()
                    self.assertGreater(len(lines), 1)
                    if args[0] == "ls":
                        # Whatever else gives way, each row keeps its number and a name.
                        self.assertRegex(lines[0], r"^ *# +NAME")
                        self.assertRegex(lines[1], r"^ *1  \S")

    def test_help_fits_the_terminal(self):
        # From the width where the longest heading (or example) fits on a line of its own.
        for args, widths in ((["--help"], (40, 60, 100)), (["help", "get"], (50, 60, 100))):
            for cols in widths:
                with self.subTest(cols=cols, args=args):
                    run = self.hvdl(mock_service.GOOD_KEY, args, rows=200, cols=cols)
                    self.assertEqual(run.exit_code, 0, run.raw)
                    screen = self.screen(run, rows=200, cols=cols)
                    self.assertEqual(screen.wraps, 0, screen.text())

    def test_json_output_carries_the_exact_names_and_no_raw_control(self):
        run = self.hvdl(HOSTILE_KEY, ["--json", "ls", "downloader"])
        self.assertEqual(run.exit_code, 0, run.raw)
        self.screen(run)
        items = json.loads(run.raw.decode("utf-8"))
        self.assertEqual([item["entry"]["name"] for item in items],
                         [link["name"] for link in mock_service.HOSTILE_LINKS])
        self.assertEqual([(item["number"], item["id"]) for item in items[:2]],
                         [(1, "dl-h-csi"), (2, "dl-h-osc-title")])

    def test_an_added_link_shows_what_was_added_escaped(self):
        link = "https://debrid-link.com/e2e/hoster/Movie.\x1b]0;owned\x07.mkv"
        run = self.hvdl(HOSTILE_KEY, ["--allow-writes", "add", link], cols=100)
        self.assertEqual(run.exit_code, 0, run.raw)
        self.assertEqual(self.screen(run, cols=100).text_lines(), [
            "Added  Movie.\\x1b]0;owned\\x07.mkv",
            "ID     dl-new",
            "Size   700.0 MiB",
            "URL    https://debrid-link.com/e2e/dl/Movie.\\x1b]0;owned\\x07.mkv",
            "Link   https://debrid-link.com/e2e/hoster/Movie.\\x1b]0;owned\\x07.mkv",
        ])

    def test_torrents_show_the_service_status_code_as_it_came(self):
        run = self.hvdl(HOSTILE_KEY, ["ls", "seedbox"])
        self.assertEqual(run.exit_code, 0, run.raw)
        lines = self.screen(run).text_lines()
        self.assertRegex(lines[0], r"^# +NAME +KIND +SIZE +STATUS$")
        self.assertRegex(lines[1], r"^1  Seed\.\\x1b\]0;owned\\x07 +folder +1\.0 MiB +42$")
        self.assertRegex(lines[2], r"^2  No\.Status\.Yet +folder +0 B +-$")
        self.assertRegex(lines[3], r"^3  Lone surrogate inside +folder +10 B +100$")

    def test_a_lone_surrogate_fails_the_listing_without_raw_bytes(self):
        # yyjson refuses a lone surrogate escape, so the plug-in refuses the whole answer.
        run = self.hvdl(HOSTILE_KEY, ["ls", "ssb-h-surrogate"])
        self.assertEqual(run.exit_code, 15, run.raw)
        self.assertIn("hvdl: ", self.screen(run).text())

    def progress_redraws(self, raw):
        """The texts the progress line showed, one per redraw."""
        return re.findall(r"\r([^\r\x1b]*)\x1b\[K", raw.decode("utf-8"))

    def test_progress_line_fits_and_is_gone_at_the_end(self):
        cases = [
            # (terminal columns, TERM, arguments, exit code, what the screen ends with)
            (60, "xterm", ["validate"], 0, "e2e@example.org"),
            (24, "xterm", ["--timeout", "2", "--retry", "0", "ls", "downloader"], 14, "timed out"),
            # A terminal that may not know escape sequences gets none: spaces cover the line.
            (60, "dumb", ["validate"], 0, "e2e@example.org"),
            (20, None, ["validate"], 0, "Key from"),
        ]
        for cols, term, args, exit_code, last in cases:
            with self.subTest(term=term, cols=cols, args=args):
                run = self.hvdl(SLOW_KEY, args, rows=20, cols=cols, env={"TERM": term})
                self.assertEqual(run.exit_code, exit_code, run.raw)
                if term == "xterm":
                    redraws = [t for t in self.progress_redraws(run.raw) if t]
                else:
                    self.assertNotIn(b"\x1b", run.raw)
                    redraws = re.findall(r"\r(\d+:\d\d [^\r]*?) *(?=\r)", run.raw.decode("utf-8"))
                self.assertTrue(redraws, "a transfer of over a second shows progress")
                for text in redraws:
                    self.assertRegex(text, r"^(\d+% )?0:0\d (waiting|receiving)")
                    self.assertLess(display_width(text), cols, "a wrapped line could not be erased")
                if cols == 60:
                    self.assertRegex(redraws[0], r"^0:0\d waiting for the answer$")
                screen = self.screen(run, rows=20, cols=cols).text()
                self.assertNotIn("waiting", screen)
                self.assertIn(last, screen.replace("\n", ""))

    def test_ctrl_c_ends_any_command_with_its_report_and_takes_the_line_away(self):
        for args in (["validate"], ["--json", "validate"], ["--json", "ls", "downloader"]):
            with self.subTest(args=args):
                run = self.hvdl(SLOW_KEY, args, rows=10, cols=60, ctrl_c_after=b"\x1b[K")
                self.assertEqual(run.exit_code, 130, run.raw)
                self.assertTrue(self.progress_redraws(run.raw))
                lines = self.screen(run, rows=10, cols=60).text_lines()
                self.assertNotIn("waiting", "\n".join(lines))
                if "--json" in args:
                    report = json.loads(lines[-1].replace("^C", ""))
                    self.assertEqual(report, {"error": "interrupted by SIGINT", "exit": 130})
                else:
                    self.assertEqual(lines[-1].replace("^C", ""), "hvdl: interrupted by SIGINT")

    def test_time_left_is_for_people_on_a_terminal_and_exact_in_a_pipe(self):
        cases = [(True, r"\nPremium left +10 days 0 h\n"), (False, r"\nPremium left\t864000\n")]
        for stdout_tty, shown in cases:
            with self.subTest(stdout_tty=stdout_tty):
                run = self.hvdl(mock_service.GOOD_KEY, ["validate"], stdout_tty=stdout_tty)
                self.assertEqual(run.exit_code, 0, run.raw)
                text = self.screen(run).text() if stdout_tty else run.out.decode("utf-8")
                self.assertRegex(text, shown)

    def test_ctrl_c_ends_a_wait_to_try_again(self):
        # Waits of 1 to 32 s: Ctrl-C comes during one of them, and ends it there.
        run = self.hvdl("e2e-rate-limited", ["--retry", "6", "validate"], rows=10, cols=60,
                        ctrl_c_after=b"trying again")
        self.assertEqual(run.exit_code, 130, run.raw)
        screen = re.sub(r"\s", "", self.screen(run, rows=10, cols=60).text())
        self.assertIn("tryingagain", screen)
        self.assertTrue(screen.endswith("hvdl:interruptedbySIGINT"), screen)

    def test_ctrl_c_reaches_the_player_and_hvdl_waits_for_it(self):
        """The terminal sends Ctrl-C to hvdl and the player alike: the player handles it as it
        chooses (this one goes on to its end), and hvdl waits for it, then ends as interrupted.
        (Whether hvdl sent it again cannot be seen here: the kernel merges a second SIGINT that
        arrives while the first is still pending.)"""
        player = os.path.join(self.home, "player.sh")
        with open(player, "w") as f:
            f.write("#!/bin/bash\nn=0\ntrap 'n=$((n+1))' INT\necho 'player ready'\n"
                    "for i in $(seq 20); do sleep 0.05; done\necho \"player got $n\"\n")
        os.chmod(player, 0o700)
        self.assertEqual(self.hvdl(mock_service.GOOD_KEY, ["ls", "ssb-203"]).exit_code, 0)
        run = self.hvdl(mock_service.GOOD_KEY, ["--player", player, "play", "1"],
                        ctrl_c_after=b"player ready")
        self.assertEqual(run.exit_code, 130, run.raw)
        self.assertIn(b"player got 1\r\n", run.raw)

    def test_get_shows_rate_and_time_left_and_ctrl_c_keeps_the_part(self):
        data = bytes(range(256)) * 8192  # 2 MiB, trickled by the mock's "slow" mode
        with open(os.path.join(SERVICE.media_dir(), "clip.bin"), "wb") as f:
            f.write(data)
        out = os.path.join(self.home, "out")
        os.mkdir(out)

        def entry(modes):
            url = "https://debrid-link.com/e2e/get/%s/clip.bin" % modes
            return json.dumps({"name": "Clip.bin", "path": url, "folder": False,
                               "size": len(data), "locator": url, "id": "dl-clip"})
        for cols in (100, 60, 20):
            with self.subTest(cols=cols):
                run = self.hvdl(mock_service.GOOD_KEY, ["get", entry("slow"), "-o", out],
                                rows=10, cols=cols, ctrl_c_after=b"\x1b[K")
                self.assertEqual(run.exit_code, 130, run.raw)
                redraws = [t for t in self.progress_redraws(run.raw) if t]
                self.assertTrue(redraws)
                for text in redraws:
                    self.assertLess(display_width(text), cols, "a wrapped line could not be erased")
                # The percentage first; at 20 columns only it and the time left.
                if cols == 100:
                    self.assertRegex(redraws[0], r"^\d+% 0:0\d receiving [\d.]+ [KM]iB of 2\.0 MiB, "
                                                 r"[\d.]+ [KM]iB/s, \d+:\d\d left$")
                if cols == 20:
                    self.assertRegex(redraws[0], r"^\d+%( \d+:\d\d left)?$")
                screen = self.screen(run, rows=10, cols=cols).text()
                self.assertNotIn("receiving", screen, "the progress line is erased")
                self.assertIn("interruptedbySIGINT;kept", re.sub(r"\s", "", screen))
                self.assertTrue(os.path.getsize(os.path.join(out, "Clip.bin.part")) > 0)
        run = self.hvdl(mock_service.GOOD_KEY, ["get", entry("range"), "-o", out])
        self.assertEqual(run.exit_code, 0, run.raw)
        with open(os.path.join(out, "Clip.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    def test_ctrl_c_ends_a_wait_to_fetch_again_and_keeps_the_part(self):
        data = bytes(range(256)) * 4096  # 1 MiB, of which each answer sends half of what is left
        with open(os.path.join(SERVICE.media_dir(), "clip.bin"), "wb") as f:
            f.write(data)
        out = os.path.join(self.home, "out")
        os.mkdir(out)
        url = "https://debrid-link.com/e2e/get/cut/clip.bin"
        entry = json.dumps({"name": "Clip.bin", "path": url, "folder": False, "size": len(data),
                            "locator": url, "id": "dl-clip"})
        run = self.hvdl(mock_service.GOOD_KEY, ["--retry", "6", "get", entry, "-o", out],
                        rows=10, cols=60, ctrl_c_after=b"trying again")
        self.assertEqual(run.exit_code, 130, run.raw)
        screen = re.sub(r"\s", "", self.screen(run, rows=10, cols=60).text())
        self.assertIn("interruptedbySIGINT;kept", screen)
        with open(os.path.join(out, "Clip.bin.part"), "rb") as f:
            self.assertEqual(f.read(), data[:len(data) // 2], "the part holds what the first try got")

    def test_get_to_standard_output_refuses_a_terminal(self):
        url = "https://debrid-link.com/e2e/get/range/clip.bin"
        entry = json.dumps({"name": "Clip.bin", "path": url, "folder": False, "size": 3,
                            "locator": url, "id": "dl-clip"})
        run = self.hvdl(mock_service.GOOD_KEY, ["get", entry, "-o", "-"], stderr_tty=False)
        self.assertEqual(run.exit_code, 2, run.err)
        self.assertIn(b"standard output, which is a terminal here", run.err)
        self.assertEqual(run.raw, b"", "not a byte of the file reaches the screen")

    def test_no_progress_line_when_stderr_is_not_a_terminal(self):
        run = self.hvdl(SLOW_KEY, ["--timeout", "2", "--retry", "0", "ls", "downloader"],
                        stderr_tty=False)
        self.assertEqual(run.exit_code, 14, run.err)
        self.assertEqual(run.raw, b"")
        self.assertEqual(raw_controls(run.err), [])
        self.assertIn(b"timed out", run.err)


class CompletionTest(unittest.TestCase):
    """The generated completions in real shells: bash and zsh typed at in a pseudo-terminal,
    fish asked through its own `complete -C`. `hvdl` is a shell function there that prints the
    words it receives, so each case shows what the completed line would have run."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hvdl-complete-")
        self.work = os.path.join(self.dir, "work")
        os.makedirs(os.path.join(self.work, "sub dir"))
        for name in ("my key.txt", os.path.join("sub dir", "ca file.pem")):
            open(os.path.join(self.work, name), "w").close()
        self.scripts = os.path.join(self.dir, "scripts")
        os.mkdir(self.scripts)
        for kind, name in (("bash", "hvdl.bash"), ("zsh", "_hvdl"), ("fish", "hvdl.fish")):
            with open(os.path.join(self.scripts, name), "wb") as f:
                subprocess.run([HVDL, "--generate-doc=%s-completion" % kind], stdout=f,
                               check=True)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def interactive(self, argv, setup, lines):
        """What the shell function received for each typed line (tabs included)."""
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 200, 0, 0))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "TERM": "dumb", "LANG": "C.UTF-8"}
        proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=self.work,
                                env=env, start_new_session=True)
        os.close(slave)
        out = b""

        def read_until(pattern):
            nonlocal out
            deadline = time.monotonic() + 30
            while not re.search(pattern, out):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([master], [], [], left)[0]:
                    self.fail("the shell never showed %r: %r" % (pattern, out[-500:]))
                try:
                    out += os.read(master, 65536)
                except OSError:
                    self.fail("the shell ended: %r" % out[-500:])

        try:
            os.write(master, setup.encode() + b"\necho READY-$((6*7))\n")
            read_until(rb"READY-42")
            got = []
            for n, line in enumerate(lines):
                start = len(out)
                os.write(master, line.encode() + b"\n")
                read_until(rb"<%d:[^>\r\n]*>" % n)
                got.append(re.search(rb"<%d:([^>\r\n]*)>" % n, out[start:]).group(1).decode())
            return got
        finally:
            proc.kill()
            proc.wait()
            os.close(master)

    # (typed after "hvdl ", the words hvdl would get) in both shells.
    CASES = [
        ("--key-file=my\\ k\t", "--key-file=my key.txt"),
        ("--key-file my\t", "--key-file|my key.txt"),
        ("--cacert=sub\tca\t", "--cacert=sub dir/ca file.pem"),
        ("is-torrent 'my\t", "is-torrent|my key.txt"),
        ("--jso\t ls dow\t", "--json|ls|downloader"),
        ("--plugin=x --timeout 5 vali\t", "--plugin=x|--timeout|5|validate"),
        ("he\t is-t\t", "help|is-torrent"),
        ("ls --js\t", "ls|--json"),
        ("get 1 -o sub\tca\t", "get|1|-o|sub dir/ca file.pem"),
    ]

    def typed_lines(self):
        return ["hvdl " + typed for typed, _ in self.CASES]

    def expect_cases(self, got):
        for (typed, want), words in zip(self.CASES, got):
            with self.subTest(typed=typed):
                self.assertEqual(words.rstrip("|"), want)

    # Numbers its calls, so that each answer is told from the line typed before it.
    FUNCTION = "calls=0; hvdl() { local IFS='|'; echo \"<$calls:$*>\"; calls=$((calls + 1)); }"

    def test_bash_completes_names_with_spaces_and_option_values(self):
        setup = ("bind 'set enable-bracketed-paste off' 2>/dev/null; PS1='$ '; "
                 "source %s; %s" % (os.path.join(self.scripts, "hvdl.bash"), self.FUNCTION))
        self.expect_cases(self.interactive(["bash", "--norc", "--noprofile", "-i"], setup,
                                           self.typed_lines()))

    def test_zsh_completes_from_the_same_table(self):
        setup = ("PS1='$ '; fpath=(%s $fpath); autoload -Uz compinit; compinit -u -D; %s"
                 % (self.scripts, self.FUNCTION))
        self.expect_cases(self.interactive(["zsh", "-f", "-i"], setup, self.typed_lines()))

    def test_fish_completes_from_the_same_table(self):
        cases = [
            ("hvdl --key-file=my", "--key-file=my key.txt"),
            ("hvdl --jso", "--json"),
            ("hvdl ls dow", "downloader"),
            ("hvdl help is-t", "is-torrent"),
            ("hvdl -", "-V"),
        ]
        for line, want in cases:
            with self.subTest(line=line):
                done = subprocess.run(
                    ["fish", "--no-config", "-c",
                     "source %s; complete -C '%s'" % (os.path.join(self.scripts, "hvdl.fish"),
                                                      line)],
                    cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                    env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir})
                self.assertEqual(done.returncode, 0, done.stderr)
                offered = [row.split("\t")[0] for row in done.stdout.decode().splitlines()]
                self.assertIn(want, offered)


def main(tests):
    """Runs the test module `tests` against the hvdl that --hvdl names, which it sets as the
    module's HVDL; the other arguments go to unittest."""
    parser = argparse.ArgumentParser(description=tests.__doc__.splitlines()[0])
    parser.add_argument("--hvdl", required=True, help="the hvdl program to test")
    args, rest = parser.parse_known_args()
    tests.HVDL = args.hvdl
    unittest.main(module=tests, argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main(sys.modules[__name__])
