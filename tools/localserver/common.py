"""Local HTTPS server for tests and local use: the parts every role shares.

Role interface (one module per role, tools/localserver/<name>_role.py, loaded by
``zyntra-localserver --roles <name>,...``):

    def add_arguments(parser):            # optional: role options, e.g. --report-mode
        parser.add_argument("--report-mode", default="ok")

    def create(args, ctx):                # required: returns the role object
        return ReportRole(args, ctx)

    class ReportRole:
        prefixes = ("/api/v1/report/",)   # request paths this role serves (prefix match)
        def handle(self, req):            # req is a common.Request; answer with req.respond(...)
            ...

The longest matching prefix wins; unmatched paths get 404. ``ctx`` (a common.Context)
offers seal()/unseal() through the built zyntra-seal tool, log() to standard error, and
the parsed arguments. Handlers run on server threads: guard shared state with a lock.
The server listens on 127.0.0.1 only; --port 0 picks a free port, which is printed as
"listening on 127.0.0.1:<port>" and written to --port-file (written whole, then renamed).
"""

import argparse
import importlib
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
LOOPBACK = "127.0.0.1"


class SealError(Exception):
    pass


class Context:
    def __init__(self, args):
        self.args = args
        self.seal_tool = args.seal_tool or os.environ.get("ZYNTRA_SEAL_TOOL") or shutil.which("zyntra-seal")
        self._log_lock = threading.Lock()

    def log(self, fmt, *values):
        with self._log_lock:
            sys.stderr.write((fmt % values if values else fmt) + "\n")
            sys.stderr.flush()

    def _run_seal(self, mode, data):
        if not self.seal_tool:
            raise SealError("zyntra-seal not found (give --seal-tool or ZYNTRA_SEAL_TOOL)")
        done = subprocess.run([self.seal_tool, mode], input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=False)
        if done.returncode != 0:
            raise SealError("zyntra-seal %s failed: %s" % (mode, done.stderr.decode("utf-8", "replace").strip()))
        return done.stdout

    def seal(self, text):
        """Sealed text of a str or bytes plaintext, as str."""
        data = text.encode("utf-8") if isinstance(text, str) else text
        return self._run_seal("encrypt", data).decode("ascii")

    def unseal(self, sealed):
        """Plaintext bytes of a sealed text; SealError when it does not open."""
        data = sealed.encode("latin-1") if isinstance(sealed, str) else sealed
        return self._run_seal("decrypt", data)


class Request:
    """One HTTP request as a role sees it."""

    def __init__(self, handler, method):
        self.handler = handler  # the BaseHTTPRequestHandler, for streaming answers
        self.method = method
        parts = urllib.parse.urlsplit(handler.path)
        self.path = parts.path
        self.query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        self.headers = handler.headers
        self._body = None
        self.answered = False

    def body(self, limit=64 * 1024 * 1024):
        if self._body is None:
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0 or length > limit:
                raise ValueError("request body of %d bytes refused" % length)
            self._body = self.handler.rfile.read(length) if length else b""
        return self._body

    def respond(self, status, body=b"", content_type="application/octet-stream", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        h = self.handler
        h.send_response(status)
        h.send_header("Content-Type", content_type)
        h.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            h.send_header(name, value)
        h.end_headers()
        if self.method != "HEAD" and body:
            h.wfile.write(body)
        h.wfile.flush()
        self.answered = True

    def drop(self):
        """Close the connection without sending a response."""
        self.handler.close_connection = True
        self.answered = True
        try:
            self.handler.connection.shutdown(2)
        except OSError:
            pass


def answer_control(role, req, name, faults):
    """The control calls roles share: GET requests (role._requests as JSON), PUT fault (one
    of faults) and PUT rate (bytes per second, 0: no limit), on role._fault and role._rate
    under role._lock. False when name is none of them."""
    if req.method == "GET" and name == "requests":
        with role._lock:
            body = json.dumps(role._requests)
        req.respond(200, body, "application/json")
    elif req.method == "PUT" and name == "fault":
        mode = req.body(1024).decode("ascii", "replace").strip()
        if mode not in faults:
            req.respond(400, "unknown fault mode\n", "text/plain")
            return True
        with role._lock:
            role._fault = mode
        req.respond(204)
    elif req.method == "PUT" and name == "rate":
        try:
            rate = int(req.body(64).decode("ascii", "replace").strip())
        except ValueError:
            rate = -1
        if rate < 0:
            req.respond(400, "bad rate\n", "text/plain")
            return True
        with role._lock:
            role._rate = rate
        req.respond(204)
    else:
        return False
    return True


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "zyntra-localserver"

    def handle(self):
        try:
            self.connection.settimeout(30)
            self.connection.do_handshake()
        except (ssl.SSLError, OSError) as exc:
            self.server.ctx.log("%s TLS handshake failed: %s", self.client_address[0], exc)
            return
        super().handle()

    def log_message(self, fmt, *values):
        self.server.ctx.log("%s %s" % (self.address_string(), fmt % values))

    def _dispatch(self, method):
        req = Request(self, method)
        role = self.server.route(req.path)
        try:
            if role is None:
                req.respond(404, "not found\n", "text/plain")
            else:
                role.handle(req)
                if not req.answered:
                    req.respond(500, "role gave no answer\n", "text/plain")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        except Exception as exc:  # a role's fault must not stop the server
            self.server.ctx.log("role error on %s %s: %r", method, req.path, exc)
            if not req.answered:
                try:
                    req.respond(500, "internal error\n", "text/plain")
                except OSError:
                    self.close_connection = True

    def do_GET(self):
        self._dispatch("GET")

    def do_HEAD(self):
        self._dispatch("HEAD")

    def do_POST(self):
        self._dispatch("POST")

    def do_PUT(self):
        self._dispatch("PUT")


class LocalServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, ctx, roles, certfile, keyfile):
        super().__init__((LOOPBACK, port), _Handler)
        self.ctx = ctx
        self._routes = sorted(((p, r) for r in roles for p in r.prefixes), key=lambda pr: -len(pr[0]))
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.minimum_version = ssl.TLSVersion.TLSv1_2
        self._tls.load_cert_chain(certfile, keyfile)

    # The handshake runs on the connection's own thread, so a client that stalls or
    # refuses our certificate never holds up the accept loop.
    def get_request(self):
        sock, addr = self.socket.accept()
        return self._tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def route(self, path):
        for prefix, role in self._routes:
            if path.startswith(prefix):
                return role
        return None

    @property
    def port(self):
        return self.server_address[1]


def load_role_module(name):
    if not name.isidentifier():
        raise SystemExit("invalid role name: %r" % name)
    if HERE not in sys.path:
        sys.path.insert(0, HERE)
    return importlib.import_module(name + "_role")


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    pre = argparse.ArgumentParser(add_help=False)
    pre.add_argument("--roles", default="report")
    known, _ = pre.parse_known_args(argv)
    names = [n.strip() for n in known.roles.split(",") if n.strip()]
    modules = [load_role_module(n) for n in names]

    parser = argparse.ArgumentParser(prog="zyntra-localserver", description="Local HTTPS server (127.0.0.1 only)")
    parser.add_argument("--roles", default="report", help="comma-separated role names (<name>_role.py)")
    parser.add_argument("--cert", required=True, help="server certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--port-file", help="file that receives the chosen port")
    parser.add_argument("--seal-tool", help="path of the built zyntra-seal tool")
    for module in modules:
        if hasattr(module, "add_arguments"):
            module.add_arguments(parser)
    args = parser.parse_args(argv)

    ctx = Context(args)
    roles = [module.create(args, ctx) for module in modules]
    server = LocalServer(args.port, ctx, roles, args.cert, args.key)

    def stop(_sig, _frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.port_file:
        write_port_file(args.port_file, server.port)
    print("listening on %s:%d" % (LOOPBACK, server.port), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0
