#!/usr/bin/env python3
"""hvdl serve in front of the loopback mock service, driven by clients that no one here wrote:
curl, rclone's WebDAV backend, a headless mpv and the litmus WebDAV suite.

    test_serve.py --hvdl PATH [unittest options, e.g. a class name]

Each share is started on a free loopback port; its URL is read from the first line hvdl
prints. Answers are parsed as a client would: multistatus bodies with xml.etree.
"""

import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from urllib.parse import quote, unquote

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import mock_service  # noqa: E402  (the accounts the service has)
from test_terminal import Service, main  # noqa: E402  (the mock with its authority; the runner)

HVDL = None  # set from the command line
GOOD_KEY = mock_service.GOOD_KEY
SERVE_KEY = mock_service.SERVE_KEY
DAV = "{DAV:}"
ALLOWED = {"OPTIONS", "GET", "HEAD", "PROPFIND"}
# A segment of an href as RFC 3986 lets it stand: unreserved, sub-delims, ":", "@", escapes.
HREF = re.compile(r"(?:/(?:[A-Za-z0-9._~!$&'()*+,;=:@-]|%[0-9A-Fa-f]{2})+)*/?")
LOG_LINE = re.compile(r"[A-Z]+ \S+ [1-5][0-9]{2} [0-9]+ [0-9]+ms")
STARTED = re.compile(r"Serving the account at (https?)://([^/ ]+):([1-9][0-9]*)/\n")
SERVICE = None


def setUpModule():
    global SERVICE
    SERVICE = Service()


def tearDownModule():
    if SERVICE is not None:
        SERVICE.stop()


def requests():
    """What reached the mock since the last forget_requests(): (method, path), oldest first."""
    with open(os.path.join(SERVICE.dir, "requests.log"), encoding="utf-8") as f:
        return [(r["method"], r["path"]) for r in map(json.loads, f)]


def forget_requests():
    open(os.path.join(SERVICE.dir, "requests.log"), "w").close()


def media_bytes(size, seed):
    """`size` bytes of a file whose every range tells where it comes from."""
    block = hashlib.sha256(b"%d" % seed).digest()
    return (block * (size // len(block) + 1))[:size] if seed else bytes(range(256)) * (size // 256)


def serve_file(data):
    """Puts `data` where the serve account's links download from."""
    with open(os.path.join(SERVICE.media_dir(), "serve.bin"), "wb") as f:
        f.write(data)


class Share:
    """`hvdl serve --listen 127.0.0.1:0` in front of the mock as the account of `key` (None for
    --demo), with a home of its own; stopped with SIGTERM when the `with` block ends."""

    def __init__(self, key, *options, transport=None, listen="127.0.0.1:0"):
        self.home = tempfile.mkdtemp(prefix="hvdl-serve-")
        args = [HVDL]
        if key is None:
            args.append("--demo")
        else:
            key_file = os.path.join(self.home, "key")
            with open(key_file, "w") as f:
                f.write(key + "\n")
            os.chmod(key_file, 0o600)
            args += (transport or SERVICE.transport()) + ["--key-file", key_file]
        args += ["serve", "--listen", listen, *options]
        self.err_file = os.path.join(self.home, "stderr")
        with open(self.err_file, "wb") as err:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=err, env=self.env())
        self.first_line = self.read_line()
        started = STARTED.fullmatch(self.first_line)
        # Whatever address it listens on, the test reaches it on loopback.
        self.url = "%s://127.0.0.1:%s/" % (started.group(1), started.group(3)) if started else None
        self.stopped = None

    def env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                "XDG_CACHE_HOME": os.path.join(self.home, "cache")}

    def read_line(self):
        """hvdl's first line of output; "" when it ends or prints nothing for 30 s."""
        line = b""
        while not line.endswith(b"\n"):
            ready, _, _ = select.select([self.proc.stdout], [], [], 30)
            byte = os.read(self.proc.stdout.fileno(), 1) if ready else b""
            if not byte:
                break
            line += byte
        return line.decode("utf-8", "replace")

    def log(self):
        with open(self.err_file, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Stops hvdl with `sig`: (exit status, the rest of its output, its stderr)."""
        if self.stopped is None:
            if self.proc.poll() is None:
                self.proc.send_signal(sig)
            rest = self.proc.stdout.read()
            self.proc.stdout.close()
            self.stopped = (self.proc.wait(timeout=60), rest.decode("utf-8", "replace"), self.log())
        return self.stopped

    def __enter__(self):
        if self.url is None:
            code, _, err = self.stop()
            raise AssertionError("hvdl serve did not start (%d): %r %s" % (code, self.first_line, err))
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def text(self):
        return self.body.decode("utf-8", "replace")


def curl(share, path, method="GET", headers=(), data=None, extra=()):
    """One request of curl's to the share, redirects not followed. `path` is sent as written."""
    work = tempfile.mkdtemp(prefix="hvdl-curl-")
    head, body = os.path.join(work, "head"), os.path.join(work, "body")
    args = ["curl", "-sS", "--path-as-is", "-D", head, "-o", body, "--max-time", "60"]
    args += ["-I"] if method == "HEAD" else ["-X", method]
    for h in headers:
        args += ["-H", h]
    if data is not None:
        args += ["--data-binary", data]
    try:
        done = subprocess.run(args + list(extra) + [share.url.rstrip("/") + path],
                              stdin=subprocess.DEVNULL, capture_output=True)
        if not os.path.exists(head):
            raise AssertionError("curl got no answer for %s %s: %s" % (method, path, done.stderr))
        with open(head, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        got = b""
        if method != "HEAD" and os.path.exists(body):  # -I writes the header there again
            with open(body, "rb") as f:
                got = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    fields = {}
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if sep:
            fields[name.strip().lower()] = value.strip()
    return Answer(int(lines[0].split()[1]), fields, got)


def propfind(share, path, depth="1", **kw):
    return curl(share, path, "PROPFIND", ["Depth: " + depth] if depth is not None else [], **kw)


class Entry:
    """One response of a multistatus: its href and the properties found for it."""

    def __init__(self, response):
        self.href = response.findtext(DAV + "href")
        self.props = {}
        for propstat in response.findall(DAV + "propstat"):
            if " 200 " in (propstat.findtext(DAV + "status") or ""):
                for prop in propstat.find(DAV + "prop"):
                    self.props[prop.tag[len(DAV):]] = prop
        kind = self.props.get("resourcetype")
        self.folder = kind is not None and kind.find(DAV + "collection") is not None

    def name(self):
        """The last segment of the href, decoded."""
        return unquote(self.href.rstrip("/").rsplit("/", 1)[-1])

    def prop(self, name):
        p = self.props.get(name)
        return None if p is None else (p.text or "")


def entries(answer):
    """The responses of a 207 answer, keyed by path (the href without scheme and host)."""
    assert answer.status == 207, (answer.status, answer.text())
    root = ET.fromstring(answer.body)  # raises on anything that is not well-formed XML
    out = {}
    for response in root.findall(DAV + "response"):
        e = Entry(response)
        e.href = re.sub(r"^https?://[^/]+", "", e.href)
        out[e.href] = e
    return out


def children(share, path):
    """The entries of the folder at `path`, without the folder itself."""
    listed = entries(propfind(share, path))
    listed.pop(path)
    return listed


def walk(share, path="/"):
    """Every entry under `path`, by Depth 1 listings, as {path: entry}."""
    out = {}
    for href, e in children(share, path).items():
        out[href] = e
        if e.folder:
            out.update(walk(share, href))
    return out


class ListingTest(unittest.TestCase):
    """Listings of the normal account: the tree, the properties and the refusals."""

    @classmethod
    def setUpClass(cls):
        cls.share = Share(GOOD_KEY).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.share.__exit__()

    def test_options_name_class_1_and_the_read_only_methods(self):
        for path in ["/", "/downloader/", "/downloader/Big.Buck.Bunny.2008.1080p.mkv"]:
            a = curl(self.share, path, "OPTIONS")
            self.assertEqual(a.status, 200, path)
            self.assertIn("1", [v.strip() for v in a.header("DAV").split(",")], path)
            self.assertEqual({v.strip() for v in a.header("Allow").split(",")}, ALLOWED, path)

    def test_the_tree_holds_both_stores_and_every_item(self):
        root = entries(propfind(self.share, "/"))
        self.assertEqual(set(root), {"/", "/downloader/", "/seedbox/"})
        self.assertTrue(all(e.folder for e in root.values()))
        self.assertEqual(set(entries(propfind(self.share, "/", "0"))), {"/"})
        tree = walk(self.share)
        for href in tree:
            self.assertTrue(HREF.fullmatch(href), href)
            self.assertEqual(href.endswith("/"), tree[href].folder, href)
        files = {href: e for href, e in tree.items() if not e.folder}
        self.assertEqual({unquote(h) for h in files if h.startswith("/downloader/")},
                         {"/downloader/" + link["name"] for link in mock_service.LINKS})
        movie = files["/downloader/Big.Buck.Bunny.2008.1080p.mkv"]
        self.assertEqual(movie.prop("getcontentlength"), "276134947")
        self.assertEqual(movie.prop("getcontenttype"), "video/x-matroska")
        self.assertEqual(movie.prop("displayname"), "Big.Buck.Bunny.2008.1080p.mkv")
        for prop in ["getetag", "getlastmodified"]:
            self.assertTrue(movie.prop(prop), prop)
        # A torrent is a folder of its files; a file's folders inside the torrent are folders of
        # the share. "." and ".." segments are dropped, as get lays a torrent out, so a name
        # that climbs out of its torrent sits at the torrent's top.
        torrents = [h for h, e in tree.items() if e.folder and h.count("/") == 3
                    and h.startswith("/seedbox/")]
        self.assertEqual(len(torrents), len(mock_service.TORRENTS) + 2)
        pack = [h for h in torrents if "Bulk" in unquote(h)]
        self.assertEqual(len(pack), 1, torrents)
        in_pack = sorted(unquote(h[len(pack[0]):]) for h, e in files.items() if h.startswith(pack[0]))
        self.assertEqual(in_pack, ["Extras/Two.bin", "One.bin", "Three.bin"])
        # A Depth 0 listing of a file is the file alone, with the same properties.
        alone = entries(propfind(self.share, "/downloader/Big.Buck.Bunny.2008.1080p.mkv", "0"))
        self.assertEqual(list(alone), ["/downloader/Big.Buck.Bunny.2008.1080p.mkv"])
        self.assertEqual(alone[list(alone)[0]].prop("getetag"), movie.prop("getetag"))

    def test_infinite_depth_is_refused_with_its_condition(self):
        for depth in ["infinity", None]:
            a = propfind(self.share, "/downloader/", depth)
            self.assertEqual(a.status, 403, depth)
            self.assertIsNotNone(ET.fromstring(a.body).find(DAV + "propfind-finite-depth"), a.text())

    def test_methods_that_change_the_account_are_refused_and_reach_nothing(self):
        children(self.share, "/downloader/")  # both stores listed: nothing left to fetch
        children(self.share, "/seedbox/")
        forget_requests()
        for method in ["PUT", "DELETE", "MKCOL", "COPY", "MOVE", "PROPPATCH", "LOCK", "UNLOCK",
                       "POST"]:
            for path in ["/", "/downloader/", "/downloader/Sintel.2010.S01E03.mkv", "/new/"]:
                a = curl(self.share, path, method, ["Destination: %sdownloader/x" % self.share.url],
                         data="x")
                self.assertEqual(a.status, 405, (method, path))
                self.assertEqual({v.strip() for v in a.header("Allow").split(",")}, ALLOWED)
        self.assertEqual(requests(), [])

    def test_paths_outside_the_tree_are_not_found(self):
        for path in ["/nowhere/", "/downloader/Missing.mkv", "/downloader/../seedbox/",
                     "/downloader/..", "/%2E%2E/downloader/", "/downloader%2FBig.Buck.Bunny.2008.1080p.mkv",
                     "/seedbox/Tears%20of%20Steel%2FTears.of.Steel.mkv", "/downloader/%00",
                     "/downloader/Big.Buck.Bunny.2008.1080p.mkv%00.txt", "/downloader/" + "x" * 3000,
                     "/" + "a/" * 600, "/../../etc/passwd", "/downloader/Big.Buck.Bunny.2008.1080p.mkv/"]:
            for method in ["GET", "PROPFIND"]:
                a = curl(self.share, path, method, ["Depth: 0"])
                self.assertEqual(a.status, 404, (method, path[:60]))

    def test_a_file_redirects_to_its_download_url(self):
        for link in mock_service.LINKS:
            for method in ["GET", "HEAD"]:
                a = curl(self.share, "/downloader/" + quote(link["name"]), method)
                self.assertEqual(a.status, 302, (method, link["name"]))
                self.assertEqual(a.header("Location"), link["downloadUrl"])

    def test_the_key_appears_in_no_answer_and_no_log_line(self):
        answers = [propfind(self.share, "/downloader/"), propfind(self.share, "/seedbox/", "0"),
                   curl(self.share, "/downloader/Sintel.2010.S01E03.mkv"),
                   curl(self.share, "/downloader/x", "PUT"), curl(self.share, "/nowhere")]
        log = self.share.log()
        for secret in [GOOD_KEY, quote(GOOD_KEY, safe=""), "apikey"]:
            for a in answers:
                self.assertNotIn(secret, a.text())
                self.assertNotIn(secret, json.dumps(a.headers))
            self.assertNotIn(secret, log)
        lines = log.splitlines()
        for line in lines[-len(answers):]:
            self.assertRegex(line, LOG_LINE)
        self.assertRegex(lines[-1], r"^GET /nowhere 404 ")


class NamesTest(unittest.TestCase):
    """Names a segment cannot hold as they are, and names XML must escape."""

    def test_names_are_safe_unique_and_stable_segments(self):
        # No cache between the two listings: the second one is fetched anew.
        with Share(SERVE_KEY, "--cache", "0") as share:
            first, second = walk(share), walk(share)
        self.assertEqual({h: (e.prop("getetag"), e.prop("getlastmodified")) for h, e in first.items()},
                         {h: (e.prop("getetag"), e.prop("getlastmodified")) for h, e in second.items()})
        links = {h: e for h, e in first.items() if h.startswith("/downloader/") and h != "/downloader/"}
        self.assertEqual(len(links), 9, sorted(links))
        for href, e in first.items():
            self.assertTrue(HREF.fullmatch(href), href)
            name = e.name()
            self.assertNotIn(name, ["", ".", ".."], href)
            self.assertFalse(re.search(r"[\x00-\x1f\x7f/]", name), href)
        names = {e.name() for e in links.values()}
        self.assertIn("a<b&\"c'.mkv", names)
        by_name = {e.name(): e for e in links.values()}
        self.assertEqual(by_name["a<b&\"c'.mkv"].prop("displayname"), "a<b&\"c'.mkv")
        self.assertIsNone(by_name["No.Size.mkv"].prop("getcontentlength"))
        self.assertEqual(by_name["No.Range.mkv"].prop("getcontentlength"), "65536")
        # Every link of a clash is named by its identifier, so that no listing's order decides
        # which of them a saved path opens.
        twins = sorted(n for n in names if n.startswith("Twin"))
        self.assertEqual(twins, ["Twin (dl-s-twin1).mkv", "Twin (dl-s-twin2).mkv"], names)
        self.assertNotEqual(by_name[twins[0]].prop("getetag"), by_name[twins[1]].prop("getetag"))
        torrents = [h for h, e in first.items() if h.startswith("/seedbox/") and h.count("/") == 3]
        self.assertEqual(len(torrents), 2, torrents)
        for t in torrents:
            self.assertIn(t + quote("Disc 1") + "/Part.mkv", first)

    def test_hostile_names_give_well_formed_listings(self):
        with Share(mock_service.HOSTILE_KEY) as share:
            links = children(share, "/downloader/")  # entries() parses the XML
            torrents = children(share, "/seedbox/")
            # The plug-in refuses the answer for a torrent whose file name holds a lone
            # surrogate, as ls does: that folder fails, it is never shown half.
            lone = [h for h, e in torrents.items() if e.name() == "Lone surrogate inside"]
            self.assertEqual(len(lone), 1, sorted(torrents))
            refused = propfind(share, lone[0])
            self.assertEqual(refused.status, 502, refused.text())
            self.assertTrue(refused.header("Content-Type").startswith("text/plain"))
            tree = dict(torrents)
            for href in set(torrents) - set(lone):
                tree.update(walk(share, href))
        self.assertEqual(len(links), 50)
        self.assertEqual(len({e.name() for e in links.values()}), 50)
        for href, e in list(links.items()) + list(tree.items()):
            self.assertTrue(HREF.fullmatch(href), href)
            self.assertFalse(re.search(r"[\x00-\x1f\x7f\x80-\x9f/]", e.name()), href)
            self.assertFalse(re.search(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", e.prop("displayname") or ""), href)


class FailureTest(unittest.TestCase):
    """A service that fails: what a client is answered, and never a partial folder."""

    def test_each_failure_has_its_status_and_a_short_text(self):
        cases = [
            ("e2e-rate-limited", None, 503, "Retry-After"),
            ("e2e-paged-rate", None, 503, "Retry-After"),  # the second page fails: no half store
            ("e2e-wrong", None, 502, None),
            (GOOD_KEY, ["--connect-to", "debrid-link.com:443:127.0.0.1:%d" % closed_port(),
                        "--cacert", os.path.join(SERVICE.dir, "ca.pem")], 502, None),
        ]
        for key, transport, status, header in cases:
            # Without retries: the failure they would end in is the same, only later.
            with Share(key, transport=(transport or SERVICE.transport()) + ["--retry", "0"]) as share:
                self.assertEqual(entries(propfind(share, "/")).keys(), {"/", "/downloader/", "/seedbox/"})
                a = propfind(share, "/downloader/")
                self.assertEqual(a.status, status, (key, a.text()))
                self.assertTrue(a.header("Content-Type").startswith("text/plain"), key)
                self.assertTrue(0 < len(a.body) < 1024, key)
                if header:
                    self.assertRegex(a.header(header), r"^[0-9]+$", key)
                log = share.log()
            self.assertNotIn(key, log)

    def test_the_demo_serves_the_sample_tree_and_no_files(self):
        with Share(None) as share:
            links = children(share, "/downloader/")
            self.assertEqual(len(links), 130)
            a = curl(share, sorted(links)[0])
            self.assertEqual(a.status, 502)
            self.assertTrue(a.header("Content-Type").startswith("text/plain"))


def closed_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class ProxyTest(unittest.TestCase):
    """--proxy: the share streams the file itself, ranges passed on."""

    DATA = media_bytes(65536, 5)

    @classmethod
    def setUpClass(cls):
        serve_file(cls.DATA)
        cls.share = Share(SERVE_KEY, "--proxy").__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.share.__exit__()

    def test_ranges_are_passed_on_and_answered_truthfully(self):
        size = len(self.DATA)
        twin = "Twin (dl-s-twin1).mkv"
        cases = [  # file, Range, status, Content-Range, body
            (twin, None, 200, None, self.DATA),
            (twin, "bytes=100-", 206, "bytes 100-%d/%d" % (size - 1, size), self.DATA[100:]),
            (twin, "bytes=%d-" % (size - 1), 206, "bytes %d-%d/%d" % (size - 1, size - 1, size),
             self.DATA[-1:]),
            (twin, "bytes=1000-1332", 206, "bytes 1000-1332/%d" % size, self.DATA[1000:1333]),
            # A file server that ignores the range: the whole file, never a 206 over it.
            ("No.Range.mkv", "bytes=100-", 200, None, self.DATA),
        ]
        for name, wanted, status, content_range, body in cases:
            a = curl(self.share, "/downloader/" + quote(name), headers=["Range: " + wanted] if wanted else [])
            self.assertEqual(a.status, status, (name, wanted))
            self.assertEqual(a.header("Content-Range") or None, content_range, (name, wanted))
            self.assertEqual(hashlib.sha256(a.body).hexdigest(), hashlib.sha256(body).hexdigest(),
                             (name, wanted))
        head = curl(self.share, "/downloader/" + quote(twin), "HEAD")
        self.assertEqual(head.status, 200)
        self.assertEqual(head.header("Content-Length"), str(size))
        self.assertNotIn("127.0.0.1:%d" % SERVICE.port, json.dumps(head.headers))

    def test_a_client_that_hangs_up_ends_the_upstream_transfer(self):
        forget_requests()
        # curl is hung up on after a MiB of a file that never ends.
        client = subprocess.Popen(["curl", "-sS", "--max-time", "60",
                                   self.share.url + "downloader/Endless.mkv"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        got = 0
        while got < 1 << 20:
            chunk = client.stdout.read1(65536)
            if not chunk:
                break
            got += len(chunk)
        client.stdout.close()
        client.wait(timeout=60)
        self.assertGreater(got, 0)
        # The mock notes the hang-up once hvdl drops its end; without it this waits for the
        # test's time-out.
        for _ in range(600):
            if ("HANGUP", "/e2e/get/endless/serve.bin") in requests():
                break
            select.select([], [], [], 0.1)
        self.assertIn(("HANGUP", "/e2e/get/endless/serve.bin"), requests())


class LifecycleTest(unittest.TestCase):
    """Starting, refusing to start, the access log and stopping."""

    def test_signals_stop_it_cleanly_with_one_line_of_output(self):
        for sig in [signal.SIGTERM, signal.SIGINT]:
            share = Share(None)
            with share:
                self.assertEqual(share.first_line, "Serving the account at %s\n" % share.url)
                self.assertEqual(curl(share, "/", "OPTIONS").status, 200)
                code, rest, _ = share.stop(sig)
            self.assertEqual((code, rest), (0, ""), sig)

    def test_quiet_silences_the_access_log(self):
        with Share(None, "--quiet") as share:
            propfind(share, "/")
            curl(share, "/nowhere")
            _, _, err = share.stop()
        self.assertEqual(err, "")

    def test_other_addresses_need_a_password_and_tls_or_an_explicit_plain_http(self):
        home = tempfile.mkdtemp(prefix="hvdl-pw-")
        good, shared = os.path.join(home, "pw"), os.path.join(home, "pw-shared")
        for path, mode in [(good, 0o600), (shared, 0o644)]:
            with open(path, "w") as f:
                f.write("s3cret\n")
            os.chmod(path, mode)
        cases = [  # options, exit status (None: it starts; 0: any failure)
            ([], 2),
            (["--user", "me", "--password-file", good], 2),
            (["--insecure-http"], 2),
            (["--user", "me", "--password-file", shared, "--insecure-http"], 0),
            (["--user", "me", "--password-file", good, "--insecure-http"], None),
        ]
        try:
            for options, status in cases:
                share = Share(None, *options, listen="0.0.0.0:0")
                code, _, err = share.stop() if share.url is None else (None, "", share.log())
                if status is not None:
                    self.assertIsNone(share.url, options)
                    self.assertNotIn(code, [0, None], (options, err))
                    if status:
                        self.assertEqual(code, status, (options, err))
                    self.assertRegex(err, r"^hvdl: ", options)
                    continue
                self.assertIsNotNone(share.url, err)
                with share:
                    self.assertEqual(propfind(share, "/", "0").status, 401)
                    self.assertEqual(propfind(share, "/", "0", extra=["-u", "me:wrong"]).status, 401)
                    self.assertEqual(propfind(share, "/", "0", extra=["-u", "me:s3cret"]).status, 207)
                    _, _, err = share.stop()
                self.assertIn("warning", err.lower())
                self.assertNotIn("s3cret", err)
        finally:
            shutil.rmtree(home, ignore_errors=True)


def rclone(share, *args, proxy=False):
    """rclone with an on-the-fly WebDAV remote for the share, trusting the mock's authority."""
    config = os.path.join(share.home, "rclone.conf")
    open(config, "a").close()
    return subprocess.run(["rclone", "--config", config, "--webdav-url", share.url,
                           "--webdav-vendor", "other", "--ca-cert", os.path.join(SERVICE.dir, "ca.pem"),
                           "--low-level-retries", "1", "--retries", "1", *args],
                          stdin=subprocess.DEVNULL, capture_output=True, env=share.env(), timeout=120)


@unittest.skipUnless(shutil.which("rclone"), "needs rclone (scripts/install-deps.sh installs it)")
class RcloneTest(unittest.TestCase):
    """rclone's WebDAV backend lists, copies and reads ranges, redirected and proxied."""

    DATA = media_bytes(65536, 7)

    def test_lists_the_whole_paged_account(self):
        for options in [[], ["--proxy"]]:
            with Share(mock_service.PAGED_KEY, *options) as share:
                done = rclone(share, "lsjson", "-R", ":webdav:")
            self.assertEqual(done.returncode, 0, done.stderr)
            listed = json.loads(done.stdout)
            files = sorted(i["Path"] for i in listed if not i["IsDir"])
            paged_links = mock_service.PAGED_ACCOUNTS[mock_service.PAGED_KEY][0]
            self.assertEqual(files, ["downloader/" + link["name"] for link in paged_links])
            sizes = {i["Path"]: i["Size"] for i in listed}
            self.assertEqual(sizes["downloader/Paged.Link.077.mkv"], 1024 + 77)

    def test_copies_a_file_and_reads_a_range(self):
        serve_file(self.DATA)
        for options in [[], ["--proxy"]]:
            with Share(SERVE_KEY, *options) as share:
                out = os.path.join(share.home, "copied")
                copied = rclone(share, "copyto", ":webdav:downloader/a<b&\"c'.mkv", out)
                self.assertEqual(copied.returncode, 0, copied.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(),
                                     hashlib.sha256(self.DATA).hexdigest(), options)
                cat = rclone(share, "cat", "--offset", "1000", "--count", "333",
                             ":webdav:seedbox/" + share_torrent(share) + "Disc 1/Part.mkv")
                self.assertEqual(cat.returncode, 0, cat.stderr)
                self.assertEqual(cat.stdout, self.DATA[1000:1333], options)


def share_torrent(share):
    """The path under /seedbox/ of one of the serve account's torrents, decoded."""
    return unquote(sorted(children(share, "/seedbox/"))[0][len("/seedbox/"):])


@unittest.skipUnless(shutil.which("mpv") and shutil.which("ffmpeg"),
                     "needs mpv and ffmpeg (scripts/install-deps.sh installs both)")
class PlayerTest(unittest.TestCase):
    """A real headless mpv plays a clip through the share, redirected and proxied."""

    def test_mpv_plays_a_file_of_the_share(self):
        clip = os.path.join(SERVICE.media_dir(), "clip.mkv")
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc=duration=1:size=32x24:rate=5",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=8000",
                        "-ac", "1", "-c:v", "mpeg4", "-c:a", "mp2", "-b:a", "32k", "-shortest", clip],
                       check=True, stdin=subprocess.DEVNULL)
        for options in [[], ["--proxy"]]:
            with Share(GOOD_KEY, *options) as share:
                url = share.url + "seedbox/" + quote("Sample Show S01") + "/Sample.Show.S01E01.mkv"
                played = subprocess.run(
                    ["mpv", "--no-config", "--vo=null", "--ao=null", "--ytdl=no", "--length=1",
                     "--tls-verify=yes", "--tls-ca-file=" + os.path.join(SERVICE.dir, "ca.pem"), url],
                    stdin=subprocess.DEVNULL, capture_output=True, env=share.env(), timeout=120)
            out = played.stdout.decode("utf-8", "replace")
            self.assertEqual(played.returncode, 0, out + played.stderr.decode("utf-8", "replace"))
            self.assertIn("VO: [null] 32x24", out, options)
            self.assertIn("Exiting... (End of file)", out, options)


LITMUS_SUITES = ["basic", "copymove", "props", "locks", "http"]


@unittest.skipUnless(shutil.which("litmus"), "needs litmus (scripts/install-deps.sh installs it)")
class LitmusTest(unittest.TestCase):
    """litmus, the WebDAV suite. Every suite of it starts by checking the server's class
    (init) and then makes a collection to work in (begin), which a read-only share refuses; the
    suite stops there. So init must pass everywhere, and begin fail on the 405 alone."""

    def test_litmus_finds_class_1_and_stops_only_at_the_refused_write(self):
        with Share(GOOD_KEY) as share:
            done = subprocess.run(["litmus", "--keep-going", share.url], stdin=subprocess.DEVNULL,
                                  capture_output=True, env=share.env(), timeout=240, cwd=share.home)
            log = share.log()
        out = done.stdout.decode("utf-8", "replace")
        results = litmus_results(out)
        self.assertEqual(list(results), LITMUS_SUITES, out)
        for suite, tests in results.items():
            self.assertEqual(tests.get("init"), ("pass", ""), (suite, out))
            verdict, why = tests.get("begin", ("", ""))
            self.assertEqual(verdict, "FAIL", (suite, out))
            self.assertIn("405", why, (suite, out))
        self.assertNotIn(GOOD_KEY, log)


def litmus_results(out):
    """{suite: {test: (verdict, the rest of its line)}} from litmus's report."""
    results, suite = {}, None
    for line in out.splitlines():
        start = re.match(r"-> running `([a-z0-9]+)':", line)
        if start:
            suite = start.group(1)
            results[suite] = {}
            continue
        # A test's line holds its name twice when litmus had shown it running.
        test = re.search(r"([a-z0-9_]+)\.+ (pass|FAIL|SKIPPED|WARNING)(.*)$", line)
        if test and suite:
            results[suite][test.group(1)] = (test.group(2), test.group(3).strip())
    return results


if __name__ == "__main__":
    main(sys.modules[__name__])
