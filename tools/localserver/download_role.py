"""Download role: model files with byte ranges, and fault modes for tests.

  GET|HEAD /ai/pc_llm/<path>     the file <path> under --download-dir. A single range
                                 "bytes=first-[last]" or "bytes=-suffix" gets 206 with
                                 Content-Range, a range past the end 416, anything else
                                 (several ranges, bad syntax) the whole file with 200.
  PUT  /_download/fault          body: the fault mode for the following requests
  PUT  /_download/rate           body: bytes per second for following bodies (0 = no limit)
  GET  /_download/requests       JSON list of the file requests so far: path, range, fault
A request may also pick its own mode with ?fault=<mode>.

Fault modes: none; norange (ignore Range, answer 200 with the whole file); wrongrange
(answer a Range with 206 from byte 0 instead of the asked offset); cut (close the
connection after half of the body); stall (send half of the body, then nothing for
--download-stall seconds); wrongsize (a consistent answer for a file missing its last
sixteenth); nolength (no Content-Length, the end of the body is the closed connection);
404 and 500 (that status, no file); endlessheader (a status line, then header lines without
end until the client goes); silent (no answer for --download-stall seconds, then close);
hugelength (Content-Length of 10 GiB, then the file over and over until the client goes). ?rate=<bytes per second> limits one request.
"""

import os
import re
import threading
import time
import urllib.parse

import common


FILES = "/ai/pc_llm/"
CONTROL = "/_download/"
FAULTS = ("none", "norange", "wrongrange", "cut", "stall", "wrongsize", "nolength", "404", "500",
          "endlessheader", "silent", "hugelength")
CHUNK = 1024 * 1024
RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


def add_arguments(parser):
    group = parser.add_argument_group("download role")
    group.add_argument("--download-dir", help="directory whose files are served under " + FILES)
    group.add_argument("--download-fault", default="none", choices=FAULTS, help="initial fault mode")
    group.add_argument("--download-rate", type=int, default=0, help="bytes per second per body (0 = no limit)")
    group.add_argument("--download-stall", type=float, default=600.0, help="seconds a stalled body waits")


def create(args, ctx):
    return DownloadRole(args, ctx)


def parse_range(value, size):
    """(first, last) of a single satisfiable range, "unsatisfiable", or None to ignore it."""
    if value is None:
        return None
    m = RANGE.match(value.strip())
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        suffix = int(m.group(2))
        if suffix == 0:
            return "unsatisfiable"
        return (max(0, size - suffix), size - 1)
    first = int(m.group(1))
    if first >= size:
        return "unsatisfiable"
    last = int(m.group(2)) if m.group(2) else size - 1
    if last < first:
        return None
    return (first, min(last, size - 1))


def plan_range(value, size):
    """(status, first, last) of the answer to a Range header value for a file of `size`
    bytes: 206 for a single satisfiable range, 200 for the whole file when there is none or
    it is ignored; None when it cannot be satisfied (the answer is 416)."""
    wanted = parse_range(value, size)
    if wanted == "unsatisfiable":
        return None
    if wanted is None:
        return 200, 0, size - 1
    return (206,) + wanted


def answer_unsatisfiable(req, size):
    req.respond(416, b"", "text/plain", {"Content-Range": "bytes */%d" % size})


def send_file_headers(handler, status, first, last, size, length):
    """The status line and headers of a file body of `length` bytes (None: no length, the
    body ends with the connection); Content-Range names first-last of size for a 206."""
    handler.send_response(status)
    handler.send_header("Content-Type", "application/octet-stream")
    if length is None:
        handler.send_header("Connection", "close")
        handler.close_connection = True
    else:
        handler.send_header("Content-Length", str(length))
    handler.send_header("Accept-Ranges", "bytes")
    if status == 206:
        handler.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
    handler.end_headers()


def send_body(handler, path, first, length, rate):
    """Up to `length` bytes of the file from `first`, at most `rate` bytes per second (0: no
    limit); the bytes sent, fewer when the client went away."""
    started = time.monotonic()
    sent = 0
    with open(path, "rb") as f:
        f.seek(first)
        while sent < length:
            block = f.read(min(CHUNK if rate <= 0 else max(1024, rate // 10), length - sent))
            if not block:
                break
            try:
                handler.wfile.write(block)
            except OSError:
                break
            sent += len(block)
            if rate > 0:
                ahead = sent / rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)
    try:
        handler.wfile.flush()
    except OSError:
        pass
    return sent


class DownloadRole:
    prefixes = (FILES, CONTROL)

    def __init__(self, args, ctx):
        self.ctx = ctx
        self.dir = os.path.realpath(args.download_dir) if args.download_dir else None
        self.stall = args.download_stall
        self._lock = threading.Lock()
        self._fault = args.download_fault
        self._rate = args.download_rate
        self._requests = []

    def handle(self, req):
        if req.path.startswith(CONTROL):
            self._control(req)
        elif req.method not in ("GET", "HEAD"):
            req.respond(405, "method not allowed\n", "text/plain")
        else:
            self._file(req)

    def _control(self, req):
        if not common.answer_control(self, req, req.path[len(CONTROL):], FAULTS):
            req.respond(404, "not found\n", "text/plain")

    def _resolve(self, url_path):
        """The served file for a request path, or None; nothing outside --download-dir."""
        if self.dir is None:
            return None
        rest = urllib.parse.unquote(url_path[len(FILES):])
        parts = rest.split("/")
        if not rest or any(p in ("", ".", "..") for p in parts) or "\0" in rest:
            return None
        path = os.path.realpath(os.path.join(self.dir, *parts))
        if not path.startswith(self.dir + os.sep) or not os.path.isfile(path):
            return None
        return path

    def _file(self, req):
        with self._lock:
            fault = self._fault
            rate = self._rate
        fault = req.query.get("fault", [fault])[0]
        try:
            rate = int(req.query.get("rate", [rate])[0])
        except ValueError:
            pass
        asked = req.headers.get("Range")
        with self._lock:
            self._requests.append({"path": req.path, "range": asked, "fault": fault})

        if fault in ("404", "500"):
            req.respond(int(fault), "fault %s\n" % fault, "text/plain")
            return
        if fault == "endlessheader":
            self._endless_header(req)
            return
        if fault == "silent":
            time.sleep(self.stall)
            req.drop()
            return
        path = self._resolve(req.path)
        if path is None:
            req.respond(404, "not found\n", "text/plain")
            return
        size = os.path.getsize(path)
        if fault == "wrongsize":
            size -= size // 16

        planned = plan_range(None if fault == "norange" else asked, size)
        if planned is None:
            answer_unsatisfiable(req, size)
            return
        status, first, last = planned
        if status == 206 and fault == "wrongrange":
            first = 0
        length = last - first + 1

        h = req.handler
        if fault == "hugelength":
            h.close_connection = True
        send_file_headers(h, status, first, last, size,
                          None if fault == "nolength" else (10 << 30) if fault == "hugelength" else length)
        req.answered = True
        if req.method == "HEAD":
            h.wfile.flush()
            return

        if fault == "hugelength":
            self._send_forever(h, path)
            req.drop()
            return
        send = length // 2 if fault in ("cut", "stall") else length
        send_body(h, path, first, send, rate)
        if fault == "stall":
            time.sleep(self.stall)
        # Cut bodies end early; a body without a length ends where the connection does.
        if fault in ("cut", "stall", "nolength"):
            req.drop()

    @staticmethod
    def _endless_header(req):
        h = req.handler
        h.send_response(200)
        h.flush_headers()
        req.answered = True
        h.close_connection = True
        block = ("X-Padding: %s\r\n" % ("z" * 1000)).encode("ascii") * 64
        try:
            while True:
                h.wfile.write(block)
        except OSError:
            pass

    @staticmethod
    def _send_forever(handler, path):
        with open(path, "rb") as f:
            data = f.read()
        try:
            while True:
                handler.wfile.write(data)
        except OSError:
            pass
