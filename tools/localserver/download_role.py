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

        wanted = None if fault == "norange" else parse_range(asked, size)
        if wanted == "unsatisfiable":
            req.respond(416, b"", "text/plain", {"Content-Range": "bytes */%d" % size})
            return
        headers = {"Accept-Ranges": "bytes"}
        if wanted is None:
            status, first, last = 200, 0, size - 1
        else:
            status, (first, last) = 206, wanted
            if fault == "wrongrange":
                first = 0
            headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, size)
        length = last - first + 1

        h = req.handler
        h.send_response(status)
        h.send_header("Content-Type", "application/octet-stream")
        if fault == "nolength":
            h.send_header("Connection", "close")
            h.close_connection = True
        elif fault == "hugelength":
            length = 10 << 30
            h.send_header("Content-Length", str(length))
            h.close_connection = True
        else:
            h.send_header("Content-Length", str(length))
        for name, value in headers.items():
            h.send_header(name, value)
        h.end_headers()
        req.answered = True
        if req.method == "HEAD":
            h.wfile.flush()
            return

        if fault == "hugelength":
            self._send_forever(h, path)
            req.drop()
            return
        send = length // 2 if fault in ("cut", "stall") else length
        self._send_body(h, path, first, send, rate)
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

    @staticmethod
    def _send_body(handler, path, first, length, rate):
        started = time.monotonic()
        sent = 0
        with open(path, "rb") as f:
            f.seek(first)
            while sent < length:
                block = f.read(min(CHUNK if rate <= 0 else max(1024, rate // 10), length - sent))
                if not block:
                    break
                handler.wfile.write(block)
                sent += len(block)
                if rate > 0:
                    ahead = sent / rate - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)
        handler.wfile.flush()
