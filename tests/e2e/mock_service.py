#!/usr/bin/env python3
"""A loopback stand-in for the Debrid-Link REST API, for the end-to-end tests.

It serves HTTPS on 127.0.0.1 with the certificate it is given, speaks the service's JSON
envelope for the requests the plug-in sends, and checks each request's "apikey" (which must be
the last query parameter, percent-encoded). The key picks how the account behaves, so that one
server covers every error class:

    "e2e Key+/42"       a normal account
    "e2e-gone"          every API request answers 404 with an HTML page
    "e2e-rate-limited"  every API request answers 429 with a service error
    "e2e-broken"        every API request answers 503 with an HTML page
    "e2e-slow"          a normal account that answers after SLOW_SECONDS (5, or
                        --slow-seconds)
    "e2e-hostile"       an account whose names try to drive the user's terminal (escape
                        sequences, controls, bidi overrides, lone surrogates), hide characters,
                        or are wide, combining, joined emoji or very long; its downloader store
                        is a full first page
    "e2e-redirect-http" every API request answers 302 to the same path and query (key
                        included) on the plain-HTTP listener
    "e2e-paged"         an account of 130 links, which its downloader store hands out a page
                        at a time with the service's paging members beside "value"; link N
                        downloads from /e2e/get/range/paged-N.bin
    "e2e-paged-rate"    the same account, whose second page answers 429
    "e2e-paged-1000"    a paged account of 1,000 links, 20 pages
    "e2e-paged-1000-busy"  the same, whose second page answers 429 (Retry-After: 0) once, and
                        whose other pages answer only after PAGED_BUSY_HOLD seconds
    "e2e-paged-1000-rate"  the same, whose sixth page answers 429
    "e2e-paged-1000-uncounted"  the same, whose paging members leave out the count of pages
    "e2e-serve"         an account for the WebDAV share: names XML must escape or a path
                        segment cannot hold, two links and two torrents of one name, a link of
                        unknown size, and links whose file server ignores ranges or never
                        stops sending; its links download from /e2e/get/MODES/serve.bin at
                        the loopback address
    "e2e-many"          an account of 10,000 links, paged like "e2e-paged", that all download
                        from /e2e/get/range/many.bin
    any other key       401 with the service's badToken error

Under /e2e/files/ it serves what a user's link may point at (torrent files, one of them with the
NUL bytes real piece hashes hold, an HTML page, a huge body, a header line of 3 MiB, a redirect loop, redirects to plain
HTTP, data:, file: and ftp:) without any key. Under /e2e/media/ it serves the files of the
--media folder, which a test fills with real media or torrents: the normal account's series torrent links its episodes there,
by the loopback address and the HTTPS port, so that a real player can fetch them. Under
/e2e/get/MODES/NAME it serves the same folder's file NAME the way file servers do and fail to:
with ETag, Last-Modified and a byte range, open or closed (If-Range honoured), unless MODES, words joined by "-",
say otherwise: "drop" breaks the connection at the file's midpoint (so a resume from there
gets the rest), "cut" breaks every answer halfway through what it had left to send,
"unavailable" answers 503 with Retry-After: 0, "norange" ignores Range,
"dated" sends no ETag, "blind" neither ETag nor Last-Modified, "slow" trickles the body,
"stall" sends the headers and then nothing for SLOW_SECONDS,
"tohttp" redirects to the plain-HTTP listener, "keyloc" does too with the normal account's key
in the path (percent-encoded) and in a "sig" member of the query (encoded twice), "ignoreifrange" sends the range asked for
whatever If-Range says, "small416" answers every range with a 416 giving half the size,
"unasked206" answers a request without Range with a 206, "nolength" sends no Content-Length,
"endless" follows the file with bytes until the client hangs up (and sends no length), and
"longheader" sends a header line of 3 MiB. A client that hangs up while a file is being sent is
logged as a request of method "HANGUP" for the same path. Its seedbox accepts only a whole bencoded
torrent, as a real service would, and its downloader only a well-formed magnet link: one
BitTorrent info-hash, every other value percent-encoded. Hoster links the downloader is asked
to add pick how it answers by their name: "busyN-..." answers 429 to the first N requests for
that very link ("busyN-afterS-..." with Retry-After: S), "stall-..." reads the request and then
answers nothing for SLOW_SECONDS, and "maxlink-..." refuses it as a limit of the account.
A second listener on 127.0.0.1 speaks plain HTTP with the same routes, so that a test can see
whether anything was ever sent unencrypted. Every request is appended to the log file as one JSON
line (with its scheme) before it is answered, so a test that has seen the answer can read the
request.

Prints the HTTPS port and the plain-HTTP port as its first line of output, then serves until it
is killed. With --delay-ms N it waits N milliseconds before answering each request, as a far
service does. Each logged request carries "inflight", the API requests then being served
(itself included), so that a test can see how many a client sends side by side.
"""

import argparse
import email.utils
import hashlib
import json
import os
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote, unquote_to_bytes

GOOD_KEY = "e2e Key+/42"
FAILING_KEYS = {
    "e2e-gone": (404, "text/html", b"<html><body><h1>404 Not Found</h1></body></html>"),
    "e2e-rate-limited": (429, "application/json",
                         b'{"success":false,"error":"floodDetected","error_description":"Too many requests"}'),
    "e2e-broken": (503, "text/html", b"<html><body><h1>503 Service Unavailable</h1></body></html>"),
}
SLOW_KEY = "e2e-slow"
REDIRECT_HTTP_KEY = "e2e-redirect-http"
SLOW_SECONDS = 5
PAGED_KEY = "e2e-paged"
PAGED_RATE_KEY = "e2e-paged-rate"
PAGED_BUSY_HOLD = 0.2
PAGED_LINKS = [
    {"id": "dl-p%03d" % n, "name": "Paged.Link.%03d.mkv" % n, "size": 1024 + n,
     "downloadUrl": "https://debrid-link.com/e2e/get/range/paged-%03d.bin" % n}
    for n in range(1, 1001)
]
MANY_KEY = "e2e-many"
MANY_LINKS = [
    {"id": "dl-m%05d" % n, "name": "Many.Link.%05d.mkv" % n, "size": 1048576 + n,
     "downloadUrl": "https://debrid-link.com/e2e/get/range/many.bin"}
    for n in range(10000)
]
# Each paged account: its links, the page (counted from 0) that answers 429 with how often it
# does (None: every time), and whether its paging members give the count of pages.
PAGED_ACCOUNTS = {
    PAGED_KEY: (PAGED_LINKS[:130], None, 0, True),
    PAGED_RATE_KEY: (PAGED_LINKS[:130], 1, None, True),
    "e2e-paged-1000": (PAGED_LINKS, None, 0, True),
    "e2e-paged-1000-busy": (PAGED_LINKS, 1, 1, True),
    "e2e-paged-1000-rate": (PAGED_LINKS, 5, None, True),
    "e2e-paged-1000-uncounted": (PAGED_LINKS, None, 0, False),
    MANY_KEY: (MANY_LINKS, None, 0, True),
}
HOSTILE_KEY = "e2e-hostile"
API = "/api/v2"
BOUNDARY = "hvdltorrent"

ACCOUNT = {"id": "e2e-account", "email": "e2e@example.org", "username": "e2e-user",
           "premiumLeft": 864000, "accountType": 1}
LINKS = [
    {"id": "dl-101", "name": "Big.Buck.Bunny.2008.1080p.mkv", "size": 276134947,
     "downloadUrl": "https://debrid-link.com/e2e/dl/Big.Buck.Bunny.2008.1080p.mkv"},
    {"id": "dl-102", "name": "Sintel.2010.S01E03.mkv", "size": 1500,
     "downloadUrl": "https://debrid-link.com/e2e/dl/Sintel.2010.S01E03.mkv"},
]
TORRENTS = [
    {"id": "sb-201", "name": "Tears of Steel", "totalSize": 1181116006, "status": 100,
     "files": [{"id": "sb-201-0", "name": "Tears.of.Steel.mkv", "size": 1073741824,
                "downloadUrl": "https://debrid-link.com/e2e/dl/Tears.of.Steel.mkv"},
               {"id": "sb-201-1", "name": "Tears.of.Steel.srt", "size": 20480,
                "downloadUrl": "https://debrid-link.com/e2e/dl/Tears.of.Steel.srt"}]},
    {"id": "sb-202", "name": "Elephants Dream", "totalSize": 629145600, "status": 6, "files": []},
]


def series(media_url):
    """A series torrent whose episodes the mock serves itself: one episode has its subtitles
    beside it, so that two files read as S01E02."""
    files = [("Sample.Show.S01E01.mkv", "clip.mkv"), ("Sample.Show.S01E02.mkv", "clip.mkv"),
             ("Sample.Show.S01E02.en.srt", "clip.srt"), ("Sample.Show.Extras.mkv", "clip.mkv")]
    return {"id": "sb-203", "name": "Sample Show S01", "totalSize": 4096, "status": 100,
            "files": [{"id": "sb-203-%d" % n, "name": name, "size": 1024, "downloadUrl": media_url + served}
                      for n, (name, served) in enumerate(files)]}


# A torrent of several files that /e2e/get/ serves from the media folder (a test puts them there,
# of these sizes): one in a folder of the torrent's, one whose name climbs out of it, and one
# whose server breaks the first connection at its midpoint.
PACK_FILES = [("One.bin", "range/pack-1.bin", 300000), ("Extras/Two.bin", "drop/pack-2.bin", 400000),
              ("../../Three.bin", "range/pack-3.bin", 500000)]
PACK = {"id": "sb-204", "name": "Bulk/Pack", "totalSize": 1200000, "status": 100,
        "files": [{"id": "sb-204-%d" % n, "name": name, "size": size,
                   "downloadUrl": "https://debrid-link.com/e2e/get/" + served}
                  for n, (name, served, size) in enumerate(PACK_FILES)]}

# Names a torrent's creator or a hoster's user may choose. json.dumps writes the controls as \u
# escapes, as the service would; a lone surrogate can only travel as such an escape.
HOSTILE_NAMES = {
    "csi": "Colour.\x1b[31mRED\x1b[0m.mkv",
    "osc-title": "Title.\x1b]0;owned\x07.mkv",
    "osc-52": "Clip.\x1b]52;c;aGVsbG8=\x07.mkv",
    "bel": "Bell.\x07.mkv",
    "backspace": "Hidden\x08\x08\x08\x08\x08\x08Shown.mkv",
    "cr": "Carriage\rReturn.mkv",
    "bidi": "Invoice.\u202ekvm.exe",
    "c1-csi": "C1.\u009b31mRed.mkv",
    "line-separator": "Line\u2028Separator.mkv",
    "wide": "\u6771\u4eac\u7269\u8a9e.1953.mkv",
    "combining": "Cafe\u0301.Society.mkv",
    "long": "A.Very.Long.Name" * 8 + ".2160p.mkv",
    "zero-width": "Zero\u200bWidth\u00ad\u2060\ufeff.mkv",
    "emoji": "Family.\U0001F468\u200d\U0001F469\u200d\U0001F467.Flag.\U0001F1EB\U0001F1F7.mkv",
    "flood": "Flood.a" + "\u0301" * 100000 + ".mkv",  # 200 kB of combining marks on one letter
}
HOSTILE_LINKS = [
    {"id": "dl-h-" + kind, "name": name, "size": 1048576,
     "downloadUrl": "https://debrid-link.com/e2e/dl/" + kind + ".mkv"}
    for kind, name in HOSTILE_NAMES.items()
] + [
    {"id": "dl-fill-%d" % n, "name": "Filler.%02d.mkv" % n, "size": 1024 * n,
     "downloadUrl": "https://debrid-link.com/e2e/dl/Filler.%02d.mkv" % n}
    for n in range(len(HOSTILE_NAMES), 50)
]
HOSTILE_TORRENTS = [
    {"id": "sb-h-osc", "name": "Seed.\x1b]0;owned\x07", "totalSize": 1048575, "status": 42,
     "files": []},
    {"id": "sb-h-nostatus", "name": "No.Status.Yet", "totalSize": 0, "files": []},
    {"id": "sb-h-surrogate", "name": "Lone surrogate inside", "totalSize": 10, "status": 100,
     "files": [{"id": "sb-h-surrogate-0", "name": "Lone.\ud800.mkv", "size": 10,
                "downloadUrl": "https://debrid-link.com/e2e/dl/lone.mkv"}]},
]

SERVE_KEY = "e2e-serve"


def serve_account(get_url):
    """The share's account: its links download from `get_url` (the loopback address and the
    HTTPS port, so that a client that follows a redirect reaches it) MODE/serve.bin."""
    def link(ident, name, mode="range", size=65536):
        return dict({"id": ident, "name": name, "downloadUrl": get_url + mode + "/serve.bin"},
                    **({} if size is None else {"size": size}))
    links = [link("dl-s-xml", "a<b&\"c'.mkv"), link("dl-s-twin1", "Twin.mkv"),
             link("dl-s-twin2", "Twin.mkv"), link("dl-s-dots", ".."),
             link("dl-s-slash", "Season 1/Pilot.mkv"), link("dl-s-control", "Bell\x07\x1b[2J.mkv"),
             link("dl-s-nosize", "No.Size.mkv", size=None), link("dl-s-norange", "No.Range.mkv", "norange"),
             link("dl-s-endless", "Endless.mkv", "endless")]
    torrents = [{"id": "sb-s-%d" % n, "name": "Twin Torrent", "totalSize": 65536, "status": 100,
                 "files": [link("sb-s-%d-0" % n, "Disc 1/Part.mkv")]} for n in (1, 2)]
    return links, torrents



# Links whose answer redirects somewhere no client should follow: a data: URL as long as a
# small file, a local file, and an ftp: URL with user information and a key in its query.
REFUSED_REDIRECTS = {
    "to-data.torrent": "data:application/x-bittorrent;base64," + "QUFB" * 2000,
    "to-file.torrent": "file:///etc/passwd",
    "to-ftp.torrent": "ftp://user:secret@files.example/x.torrent?apikey=QX-LEAK-77",
}


def envelope(value):
    return json.dumps({"success": True, "value": value}).encode()


def service_error(code, description):
    return json.dumps({"success": False, "error": code, "error_description": description}).encode()


def bdecode(data, i=0):
    """The bencoded value at data[i] and the index just past it; ValueError when there is none."""
    try:
        kind = data[i:i + 1]
        if kind == b"i":
            end = data.index(b"e", i)
            return int(data[i + 1:end]), end + 1
        if kind in (b"l", b"d"):
            items, i = [], i + 1
            while data[i:i + 1] != b"e":
                item, i = bdecode(data, i)
                items.append(item)
            if kind == b"l":
                return items, i + 1
            keys = items[0::2]
            if len(items) % 2 or not all(isinstance(k, bytes) for k in keys):
                raise ValueError("bad dictionary")
            return dict(zip(keys, items[1::2])), i + 1
        colon = data.index(b":", i)
        length = int(data[i:colon])
        start = colon + 1
        if length < 0 or start + length > len(data):
            raise ValueError("string runs past the end")
        return data[start:start + length], start + length
    except (IndexError, RecursionError) as e:
        raise ValueError(str(e)) from e


def torrent_info(data):
    """The info dictionary of a whole torrent file, or None: what a real service would accept."""
    try:
        value, end = bdecode(data)
    except ValueError:
        return None
    if end != len(data) or not isinstance(value, dict) or not isinstance(value.get(b"info"), dict):
        return None
    return value[b"info"]


def magnet_fields(link):
    """{name: [values as bytes]} of a well-formed magnet link, or None. It holds one "xt" of
    urn:btih: and 40 hexadecimal or 32 base32 characters; every other value keeps nothing but
    unreserved characters bare, the rest percent-encoded."""
    if not link.startswith("magnet:?"):
        return None
    fields = {}
    for part in link[len("magnet:?"):].split("&"):
        name, sep, value = part.partition("=")
        if not sep or (name != "xt" and not re.fullmatch(r"(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})*", value)):
            return None
        fields.setdefault(name, []).append(unquote_to_bytes(value))
    hashes = fields.get("xt", [])
    if len(hashes) != 1 or not re.fullmatch(rb"urn:btih:(?:[0-9a-fA-F]{40}|[A-Za-z2-7]{32})", hashes[0]):
        return None
    return fields


def multipart_file(content_type, body):
    """The bytes of the part named "file" in a multipart/form-data body, or None."""
    if content_type != "multipart/form-data; boundary=" + BOUNDARY:
        return None
    for part in body.split(b"--" + BOUNDARY.encode()):
        head, sep, data = part.partition(b"\r\n\r\n")
        if sep and b'name="file"' in head:
            return data[:-2] if data.endswith(b"\r\n") else data
    return None


class Service(BaseHTTPRequestHandler):
    server_version = "e2e-mock"

    def log_message(self, fmt, *args):  # the request log below replaces the console log
        pass

    def do_GET(self):
        self.serve(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.serve(self.rfile.read(length))

    def serve(self, body):
        try:
            self.handle_request(body)
        finally:
            self.count_out()

    def count_out(self):
        """Counts this request out of those being served, once."""
        if getattr(self, "serving", False):
            self.serving = False
            self.server.serving(-1)

    def handle_request(self, body):
        path, _, query = self.path.partition("?")
        params = query.split("&") if query else []
        self.serving = path.startswith(API + "/")
        inflight = self.server.serving(+1) if self.serving else 0
        self.server.record({"scheme": self.server.scheme, "method": self.command, "path": path, "query": query,
                            "inflight": inflight,
                            "content_type": self.headers.get("Content-Type", ""),
                            "range": self.headers.get("Range", ""),
                            "if_range": self.headers.get("If-Range", ""),
                            "headers": str(self.headers),
                            "body": body.decode("latin-1")})
        time.sleep(self.server.delay)
        if path.startswith("/e2e/files/"):
            return self.serve_file(path[len("/e2e/files/"):])
        if path.startswith("/e2e/media/"):
            return self.serve_media(path[len("/e2e/media/"):])
        if path.startswith("/e2e/get/"):
            return self.serve_download(*path[len("/e2e/get/"):].partition("/")[::2])
        if not path.startswith(API + "/"):
            return self.answer(404, "text/html", b"<html>no such page</html>")
        key = self.api_key(params)
        if key == REDIRECT_HTTP_KEY:
            return self.redirect(self.server.plain_url + self.path)
        if key in FAILING_KEYS:
            return self.answer(*FAILING_KEYS[key])
        if key not in (GOOD_KEY, SLOW_KEY, HOSTILE_KEY, SERVE_KEY, *PAGED_ACCOUNTS):
            return self.answer(401, "application/json", service_error("badToken", "Bad API key"))
        if key == SLOW_KEY:
            time.sleep(SLOW_SECONDS)
        if key in PAGED_ACCOUNTS and self.refuse_page(key, params):
            return self.answer(429, "application/json", service_error("floodDetected", "Too many requests"),
                               {"Retry-After": "0"} if PAGED_ACCOUNTS[key][2] else None)
        if key == "e2e-paged-1000-busy":
            time.sleep(PAGED_BUSY_HOLD)
        self.serve_api(path[len(API):], params[:-1], body, key)

    def refuse_page(self, key, params):
        """Whether this request for a page of a paged account answers 429."""
        _, page, times, _ = PAGED_ACCOUNTS[key]
        if page is None or params[:1] != ["page=%d" % page]:
            return False
        return times is None or self.server.count("%s page %d" % (key, page)) <= times

    @staticmethod
    def api_key(params):
        """The key when it is the last parameter, in the plug-in's encoding; else None."""
        if not params or not params[-1].startswith("apikey="):
            return None
        raw = params[-1][len("apikey="):]
        for key in [GOOD_KEY, SLOW_KEY, HOSTILE_KEY, REDIRECT_HTTP_KEY, SERVE_KEY, *PAGED_ACCOUNTS, *FAILING_KEYS]:
            if raw == quote(key, safe=""):
                return key
        return None

    def serve_api(self, endpoint, params, body, key):
        content_type = self.headers.get("Content-Type", "")
        paged = PAGED_ACCOUNTS.get(key)
        if key == HOSTILE_KEY:
            links, torrents = HOSTILE_LINKS, HOSTILE_TORRENTS
        elif key == SERVE_KEY:
            links, torrents = serve_account(self.server.media_url.replace("/media/", "/get/"))
        elif paged:
            links, torrents = paged[0], []
        else:
            links, torrents = LINKS, TORRENTS + [series(self.server.media_url), PACK]
        if self.command == "GET" and endpoint == "/account/infos" and not params:
            return self.ok(ACCOUNT)
        page = re.fullmatch(r"page=(0|[1-9][0-9]{0,8})&perPage=50", "&".join(params))
        if self.command == "GET" and endpoint == "/downloader/list" and page:
            return self.downloader_page(links, int(page.group(1)), paged)
        if self.command == "GET" and endpoint == "/seedbox/list" and params == ["page=-1", "perPage=-1"]:
            return self.ok([{k: v for k, v in t.items() if k != "files"} for t in torrents])
        if self.command == "GET" and endpoint == "/seedbox/list" and len(params) == 1 \
                and params[0].startswith("ids="):
            wanted = unquote(params[0][len("ids="):])
            return self.ok([t for t in torrents if t["id"] == wanted])
        if self.command == "POST" and endpoint == "/downloader/add" and len(params) == 2 \
                and params[0].startswith("url=") and params[1] == "password=" and body == b"":
            return self.add_link(unquote(params[0][len("url="):]))
        if self.command == "POST" and endpoint == "/seedbox/add" and not params:
            return self.add_torrent(multipart_file(content_type, body))
        return self.answer(404, "application/json", service_error("notFound", "Unknown endpoint"))

    def downloader_page(self, links, page, paged):
        """Page `page` of 50 links; only the paged account says where it stands among the pages,
        as the service does beside "value"."""
        rows = links[page * 50:(page + 1) * 50]
        if not paged:
            return self.ok(rows)
        pages = (len(links) + 49) // 50
        pagination = {"page": page, "pages": pages, "next": page + 1 if page + 1 < pages else -1,
                      "previous": page - 1}
        if not paged[3]:
            del pagination["pages"]
        self.answer(200, "application/json",
                    json.dumps({"success": True, "value": rows, "pagination": pagination}).encode())

    def add_link(self, link):
        if link.startswith("magnet:?"):
            if magnet_fields(link) is None:
                return self.answer(400, "application/json", service_error("badMagnet", "Invalid magnet link"))
            return self.ok({"id": "dl-magnet", "name": "Magnet.Show.S02E01.mkv", "files": []})
        hoster = "https://debrid-link.com/e2e/hoster/"
        if link.startswith(hoster):
            name = link[len(hoster):]
            busy = re.match(r"busy(\d+)(?:-after(\d+))?-", name)
            if busy and self.server.count(link) <= int(busy.group(1)):
                headers = {"Retry-After": busy.group(2)} if busy.group(2) else {}
                return self.answer(429, "application/json",
                                   service_error("floodDetected", "Too many requests"), headers)
            if name.startswith("stall-"):
                time.sleep(SLOW_SECONDS)
            if name.startswith("maxlink-"):
                return self.answer(200, "application/json",
                                   service_error("maxLink", "Too many links on this account"))
            return self.ok({"id": "dl-new", "name": name, "size": 734003200,
                            "downloadUrl": "https://debrid-link.com/e2e/dl/" + name})
        self.answer(200, "application/json", service_error("unsupportedHoster", "Hoster not supported"))

    def add_torrent(self, torrent):
        info = torrent_info(torrent) if torrent is not None else None
        if info is None or not isinstance(info.get(b"name"), bytes) or not isinstance(info.get(b"length"), int):
            return self.answer(400, "application/json", service_error("badTorrent", "Not a torrent file"))
        name, size = info[b"name"].decode("utf-8", "replace"), info[b"length"]
        self.ok({"id": "sb-new", "name": name, "size": size,
                 "files": [{"id": "sb-new-0", "name": name, "size": size,
                            "downloadUrl": "https://debrid-link.com/e2e/dl/" + quote(name)}]})

    def serve_file(self, name):
        if name == "loop":
            return self.redirect("/e2e/files/loop")
        if name == "redirect.torrent":
            return self.redirect("/e2e/files/sample.torrent")
        if name == "to-http.torrent":
            return self.redirect(self.server.plain_url + "/e2e/files/sample.torrent")
        if name in REFUSED_REDIRECTS:
            return self.redirect(REFUSED_REDIRECTS[name])
        if name == "long-header.torrent":
            self.send_response(200)
            self.send_header("X-Padding", "p" * (3 << 20))
            self.send_header("Content-Length", "0")
            return self.end_headers()
        if name == "huge.bin":
            return self.answer(200, "application/octet-stream", b"d" + b"x" * (4 << 20))
        types = {"sample.torrent": "application/x-bittorrent",
                 "binary.torrent": "application/x-bittorrent", "page.html": "text/html"}
        if name not in types:
            return self.answer(404, "text/html", b"<html>no such file</html>")
        with open(os.path.join(self.server.files, name), "rb") as f:
            self.answer(200, types[name], f.read())

    def serve_media(self, name):
        path = os.path.join(self.server.media, name)
        if not self.server.media or "/" in name or not os.path.isfile(path):
            return self.answer(404, "text/html", b"<html>no such media</html>")
        with open(path, "rb") as f:
            self.answer(200, "application/octet-stream", f.read())

    def serve_download(self, modes, name):
        modes = set(modes.split("-"))
        path = os.path.join(self.server.media, name)
        if "tohttp" in modes:
            return self.redirect(self.server.plain_url + "/e2e/get/range/" + name)
        if "keyloc" in modes:
            key = quote(GOOD_KEY, safe="")
            return self.redirect("%s/e2e/get/%s/%s?sig=%s" % (self.server.plain_url, key, name,
                                                               quote(key, safe="")))
        if not self.server.media or "/" in name or not os.path.isfile(path):
            return self.answer(404, "text/html", b"<html>no such file</html>")
        if "unavailable" in modes:
            return self.answer(503, "text/html", b"<html>busy</html>", {"Retry-After": "0"})
        with open(path, "rb") as f:
            data = f.read()
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        modified = email.utils.formatdate(os.path.getmtime(path), usegmt=True)
        validators = set() if "blind" in modes else {modified} if "dated" in modes else {etag, modified}
        # One range, open ("bytes=N-") or closed ("bytes=N-M"); `stop` is one past its last byte.
        start, stop = 0, len(data)
        wanted = re.fullmatch(r"bytes=([0-9]+)-([0-9]*)", self.headers.get("Range", ""))
        backwards = wanted and wanted.group(2) and int(wanted.group(2)) < int(wanted.group(1))
        if wanted and not backwards and "norange" not in modes \
                and (self.headers.get("If-Range", "") in validators | {""} or "ignoreifrange" in modes):
            start = int(wanted.group(1))
            if wanted.group(2):
                stop = min(int(wanted.group(2)) + 1, len(data))
            if start >= len(data) or "small416" in modes:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % (len(data) // 2 if "small416" in modes else len(data)))
                self.send_header("Content-Length", "0")
                return self.end_headers()
        ranged = start > 0 or stop < len(data)
        self.send_response(206 if ranged or "unasked206" in modes else 200)
        if "longheader" in modes:
            self.send_header("X-Padding", "p" * (3 << 20))
        if not modes & {"dated", "blind"}:
            self.send_header("ETag", etag)
        if "blind" not in modes:
            self.send_header("Last-Modified", modified)
        self.send_header("Accept-Ranges", "bytes")
        if ranged or "unasked206" in modes:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, stop - 1, len(data)))
        if not modes & {"nolength", "endless"}:
            self.send_header("Content-Length", str(stop - start))
        self.end_headers()
        if "stall" in modes:
            self.wfile.flush()
            time.sleep(SLOW_SECONDS)
        end = min(len(data) // 2, stop) if "drop" in modes and start < len(data) // 2 else stop
        if "cut" in modes:
            end = start + (stop - start) // 2
        piece = 16384 if "slow" in modes else len(data)
        try:
            for at in range(start, end, piece):
                self.wfile.write(data[at:min(at + piece, end)])
                if "slow" in modes:
                    self.wfile.flush()
                    time.sleep(0.05)
            self.close_connection = end < stop or bool(modes & {"nolength", "endless"})
            while "endless" in modes:
                self.wfile.write(data[:65536])
        except OSError:
            self.server.record({"scheme": self.server.scheme, "method": "HANGUP",
                                "path": self.path.partition("?")[0]})
            self.close_connection = True

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def ok(self, value):
        self.answer(200, "application/json", envelope(value))

    def answer(self, status, content_type, body, headers=None):
        # Counted out before the client can read the answer, so that the request it sends next
        # never meets this one still counted.
        self.count_out()
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class MockServer(ThreadingHTTPServer):
    """One listener: HTTPS with `cert` and `key`, or plain HTTP without them."""
    daemon_threads = True  # a slow answer must not keep the server from stopping
    log_lock = threading.Lock()  # both listeners append to the same log

    def __init__(self, files, log, cert=None, key=None):
        super().__init__(("127.0.0.1", 0), Service)
        self.scheme = "http"
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            # The handshake runs in the request's own thread, so one stuck client cannot stall accept().
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)
            self.scheme = "https"
        self.files = files
        self.log = log
        self.plain_url = ""
        self.media = ""
        self.media_url = ""

    seen = {}  # how often each link to add was asked for, across both listeners
    inflight = [0]  # the API requests being served, across both listeners
    delay = 0.0  # seconds to wait before answering each request

    def serving(self, change):
        with self.log_lock:
            self.inflight[0] += change
            return self.inflight[0]

    def count(self, link):
        with self.log_lock:
            self.seen[link] = self.seen.get(link, 0) + 1
            return self.seen[link]

    def record(self, entry):
        with self.log_lock, open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def handle_error(self, request, client_address):
        pass  # clients that hang up (time-outs, refused certificates) are part of the tests


def main():
    global SLOW_SECONDS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--log", required=True, help="file that receives one JSON line per request")
    parser.add_argument("--media", default="", help="folder served under /e2e/media/")
    parser.add_argument("--delay-ms", type=int, default=0, help="wait before answering each request")
    parser.add_argument("--slow-seconds", type=float, default=SLOW_SECONDS,
                        help="how long the slow answers wait (default %(default)s)")
    args = parser.parse_args()
    MockServer.delay = args.delay_ms / 1000
    SLOW_SECONDS = args.slow_seconds
    files = os.path.join(os.path.dirname(__file__), "files")
    server = MockServer(files, args.log, args.cert, args.key)
    plain = MockServer(files, args.log)
    server.plain_url = plain.plain_url = "http://127.0.0.1:%d" % plain.server_address[1]
    server.media = plain.media = args.media
    server.media_url = plain.media_url = "https://127.0.0.1:%d/e2e/media/" % server.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print(server.server_address[1], plain.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
