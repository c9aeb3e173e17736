"""Update role: the manifest and the installers behind signed URLs.

  GET /ai/zyntra_pc_v1.dat      the file zyntra_pc_v1.dat of --update-dir, read afresh
                                on every request (no signature)
  GET /ai/pc/<name>?auth_key=<md5>&expires=<seconds>
                                the file pc/<name> of --update-dir; auth_key must be
                                md5(decoded path + sign text + expires) in lower-case
                                hex, and expires within --update-ttl seconds of now
  GET /ai/pc/cut/<name>?...     the same file, but the connection is closed after half
                                of the body (a transfer that fails midway)

A signed URL whose unsigned form already had a query carries a second "?" before
auth_key; both "&" and "?" therefore separate the query's fields here. Bad or missing
signatures get 403, unknown files 404. The sign text is never logged.
"""

import hashlib
import hmac
import os
import time
import urllib.parse


MANIFEST = "/ai/zyntra_pc_v1.dat"
INSTALLERS = "/ai/pc/"
CUT = "cut/"


def add_arguments(parser):
    group = parser.add_argument_group("update role")
    group.add_argument("--update-dir", help="directory with zyntra_pc_v1.dat and pc/<installer>")
    group.add_argument("--update-sign-text", default=os.environ.get("ZYNTRA_UPDATE_SIGN_TEXT", "vK7q2Lp9Xr4m"),
                       help="the 12-character text shared with the desktop's [update] sign_text")
    group.add_argument("--update-ttl", type=int, default=1800,
                       help="seconds a signature stays valid around its expires value")


def create(args, ctx):
    return UpdateRole(args, ctx)


def signature(path, sign_text, expires):
    """The auth_key the desktop computes: Latin-1 bytes, '?' for what Latin-1 lacks."""
    text = path + sign_text + expires
    return hashlib.md5(text.encode("latin-1", "replace")).hexdigest()


def query_fields(raw_target):
    """Fields of everything after the first '?', split at '&' and at further '?'."""
    _, _, query = raw_target.partition("?")
    fields = {}
    for part in query.replace("?", "&").split("&"):
        name, sep, value = part.partition("=")
        if sep:
            fields.setdefault(urllib.parse.unquote(name), urllib.parse.unquote(value))
    return fields


class UpdateRole:
    prefixes = (MANIFEST, INSTALLERS)

    def __init__(self, args, ctx):
        self.ctx = ctx
        self.dir = os.path.abspath(args.update_dir) if args.update_dir else None
        self.sign_text = args.update_sign_text
        self.ttl = args.update_ttl

    def handle(self, req):
        if req.method not in ("GET", "HEAD") or self.dir is None:
            req.respond(405 if self.dir else 404, "not served\n", "text/plain")
        elif req.path == MANIFEST:
            self._send_file(req, os.path.join(self.dir, "zyntra_pc_v1.dat"), "application/json")
        else:
            self._installer(req)

    def _installer(self, req):
        path = urllib.parse.unquote(req.path)
        name = path[len(INSTALLERS):]
        cut = name.startswith(CUT)
        if cut:
            name = name[len(CUT):]
        if not name or "/" in name or name in (".", ".."):
            req.respond(404, "not found\n", "text/plain")
            return
        why = self._check_signature(path, query_fields(req.handler.path))
        if why:
            self.ctx.log("update: refused %s: %s", path, why)
            req.respond(403, "forbidden\n", "text/plain")
            return
        self._send_file(req, os.path.join(self.dir, "pc", name), "application/octet-stream", cut)

    def _check_signature(self, path, fields):
        key, expires = fields.get("auth_key"), fields.get("expires")
        if not key or not expires or not expires.isdigit():
            return "auth_key or expires missing"
        if abs(time.time() - int(expires)) > self.ttl:
            return "expired"
        if not hmac.compare_digest(key, signature(path, self.sign_text, expires)):
            return "wrong auth_key"
        return None

    def _send_file(self, req, file_path, content_type, cut=False):
        try:
            with open(file_path, "rb") as f:
                body = f.read()
        except OSError:
            req.respond(404, "not found\n", "text/plain")
            return
        if not cut:
            req.respond(200, body, content_type)
            return
        h = req.handler
        h.send_response(200)
        h.send_header("Content-Type", content_type)
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body[: len(body) // 2])
        h.wfile.flush()
        req.drop()
