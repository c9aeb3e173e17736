"""Hub role: the calls of a public model hub that a client relies on, with a storage
server of its own on a second port, and fault modes for tests.

Repositories are folders --hub-dir/<org>/<name>/ whose files are the repository's files;
every repository has the branch "main", and its commit is a digest of its file list, so
that it stays the same while the files do.

  GET  /api/models/<org>/<name>[/revision/<rev>]   JSON: id, sha (the commit), siblings
                                 with rfilename, size, blobId and lfs {sha256, size}
  HEAD|GET /<org>/<name>/resolve/<rev>/<file>    302 to the storage server with a signed
                                 address that expires after --hub-url-ttl seconds; headers
                                 X-Repo-Commit, X-Linked-Etag, X-Linked-Size, ETag
  <storage> GET|HEAD /blobs/<sha256>?expires=&sig=   the file, with single byte ranges
                                 (206); 403 for an expired or wrong signature
  PUT  /_hub/fault               body: the fault mode for the following requests
  PUT  /_hub/rate                body: bytes per second of storage bodies (0 = no limit)
  GET  /_hub/requests            JSON list of all requests to both servers: server ("hub"
                                 or "storage"), host (as the client named it), method,
                                 path, sig (of a signed address), range, authorization (the
                                 header's value or null), status, sent (body bytes sent)

The storage port is printed as "storage listening on localhost:<port>" and written to
--hub-storage-port-file. Its addresses name "localhost" while the hub's name 127.0.0.1,
so the two are different hosts to a client. A repository named by --hub-gated answers
401 to the API and to resolve without "Authorization: Bearer <--hub-token>".

Fault modes: none; wrongsha (the metadata and X-Linked-Etag state a wrong SHA-256);
expire (the storage sends half of the next body, then the signed address expires: the
connection closes, that address gets 403 from then on, and the mode returns to none); plainhttp (resolve redirects
to an http:// address); loop (resolve redirects to itself); token (every repository is
gated).
"""

import hashlib
import hmac
import json
import os
import secrets
import threading
import time
import urllib.parse

import common
import download_role

API = "/api/models/"
CONTROL = "/_hub/"
BLOBS = "/blobs/"
FAULTS = ("none", "wrongsha", "expire", "plainhttp", "loop", "token")


def add_arguments(parser):
    group = parser.add_argument_group("hub role")
    group.add_argument("--hub-dir", help="folder of repositories <org>/<name>/<files>")
    group.add_argument("--hub-fault", default="none", choices=FAULTS, help="initial fault mode")
    group.add_argument("--hub-gated", action="append", default=[], help="repository <org>/<name> that needs the token")
    group.add_argument("--hub-token", default="", help="the token of gated repositories")
    group.add_argument("--hub-url-ttl", type=float, default=60.0, help="seconds a signed storage address lives")
    group.add_argument("--hub-rate", type=int, default=0, help="bytes per second of storage bodies (0 = no limit)")
    group.add_argument("--hub-storage-port", type=int, default=0, help="port of the storage server; 0 picks one")
    group.add_argument("--hub-storage-port-file", help="file that receives the storage port")


def create(args, ctx):
    return HubRole(args, ctx)


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Repos:
    """The repositories under --hub-dir, with each file's digest computed once."""

    def __init__(self, root):
        self.root = os.path.realpath(root) if root else None
        self._lock = threading.Lock()
        self._digests = {}  # (path, size, mtime) -> sha256

    def files(self, repo):
        """[(name, path)] of a repository, or None when there is none."""
        if self.root is None or repo.count("/") != 1 or any(p in ("", ".", "..") for p in repo.split("/")):
            return None
        folder = os.path.realpath(os.path.join(self.root, *repo.split("/")))
        if not folder.startswith(self.root + os.sep) or not os.path.isdir(folder):
            return None
        out = []
        for base, _dirs, names in os.walk(folder):
            for name in names:
                path = os.path.join(base, name)
                if os.path.isfile(path):
                    out.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))
        return sorted(out)

    def digest(self, path):
        st = os.stat(path)
        key = (path, st.st_size, st.st_mtime_ns)
        with self._lock:
            known = self._digests.get(key)
        if known is None:
            known = sha256_of(path)
            with self._lock:
                self._digests[key] = known
        return known

    def commit(self, repo, files):
        h = hashlib.sha1(repo.encode("utf-8"))
        for name, path in files:
            h.update(("%s %s %d\n" % (name, self.digest(path), os.path.getsize(path))).encode("utf-8"))
        return h.hexdigest()

    def blob(self, sha256):
        """The path of a file with that digest in any repository, or None."""
        if self.root is None:
            return None
        for base, _dirs, names in os.walk(self.root):
            for name in names:
                path = os.path.join(base, name)
                if os.path.isfile(path) and self.digest(path) == sha256:
                    return path
        return None


class StorageRole:
    prefixes = (BLOBS,)

    def __init__(self, hub):
        self.hub = hub

    def handle(self, req):
        self.hub.storage(req)


class HubRole:
    prefixes = (API, CONTROL, "/")

    def __init__(self, args, ctx):
        self.ctx = ctx
        self.args = args
        self.repos = Repos(args.hub_dir)
        self.gated = set(args.hub_gated)
        self.token = args.hub_token
        self.ttl = args.hub_url_ttl
        self._key = secrets.token_bytes(32)
        self._lock = threading.Lock()
        self._fault = args.hub_fault
        self._rate = args.hub_rate
        self._requests = []
        self._expired = set()  # signatures a fault made expire
        self.storage_server = common.LocalServer(args.hub_storage_port, ctx, [StorageRole(self)], args.cert, args.key)
        port = self.storage_server.port
        if args.hub_storage_port_file:
            common.write_port_file(args.hub_storage_port_file, port)
        print("storage listening on localhost:%d" % port, flush=True)
        threading.Thread(target=self.storage_server.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()

    # --- bookkeeping -------------------------------------------------------------

    def _record(self, server, req, status, sent=0):
        entry = {"server": server, "host": req.headers.get("Host"), "method": req.method, "path": req.path,
                 "sig": req.query.get("sig", [None])[0], "range": req.headers.get("Range"),
                 "authorization": req.headers.get("Authorization"), "status": status, "sent": sent}
        with self._lock:
            self._requests.append(entry)
        self.ctx.log("[%s] %s %s%s range=%s authorization=%s -> %d (%d bytes)", server, req.method,
                     req.headers.get("Host"), req.path, entry["range"],
                     "present" if entry["authorization"] else "none", status, sent)

    def _answer(self, req, status, body=b"", content_type="text/plain", headers=None):
        req.respond(status, body, content_type, headers)
        self._record("hub", req, status)

    def _fault_now(self):
        with self._lock:
            return self._fault

    def _sign(self, sha256, expires, nonce):
        text = "%s:%d:%s" % (sha256, expires, nonce)
        return hmac.new(self._key, text.encode("ascii"), hashlib.sha256).hexdigest()

    # --- the hub -----------------------------------------------------------------

    def handle(self, req):
        if req.path.startswith(CONTROL):
            self._control(req)
            return
        if req.method not in ("GET", "HEAD"):
            self._answer(req, 405, "method not allowed\n")
            return
        if req.path.startswith(API):
            self._api(req)
        elif "/resolve/" in req.path:
            self._resolve(req)
        else:
            self._answer(req, 404, "not found\n")

    def _token_ok(self, req, repo):
        if repo not in self.gated and self._fault_now() != "token":
            return True
        return bool(self.token) and req.headers.get("Authorization") == "Bearer " + self.token

    def _repo_files(self, req, repo):
        files = self.repos.files(repo)
        if files is None:
            self._answer(req, 404, json.dumps({"error": "Repository not found"}), "application/json",
                         {"X-Error-Code": "RepoNotFound"})
            return None
        if not self._token_ok(req, repo):
            self._answer(req, 401, json.dumps({"error": "Access to this repository is restricted"}),
                         "application/json", {"X-Error-Code": "GatedRepo"})
            return None
        return files

    def _revision_ok(self, req, repo, files, revision):
        commit = self.repos.commit(repo, files)
        if revision not in ("main", commit):
            self._answer(req, 404, json.dumps({"error": "Revision not found"}), "application/json",
                         {"X-Error-Code": "RevisionNotFound"})
            return None
        return commit

    def _stated_digest(self, real):
        if self._fault_now() == "wrongsha":
            return hashlib.sha256(real.encode("ascii")).hexdigest()
        return real

    def _api(self, req):
        rest = urllib.parse.unquote(req.path[len(API):])
        if "/revision/" in rest:
            repo, revision = rest.split("/revision/", 1)
        else:
            repo, revision = rest, "main"
        files = self._repo_files(req, repo)
        if files is None:
            return
        commit = self._revision_ok(req, repo, files, revision)
        if commit is None:
            return
        siblings = []
        for name, path in files:
            size = os.path.getsize(path)
            sha = self._stated_digest(self.repos.digest(path))
            siblings.append({"rfilename": name, "size": size, "blobId": hashlib.sha1(sha.encode()).hexdigest(),
                             "lfs": {"sha256": sha, "size": size, "pointerSize": 134}})
        body = json.dumps({"id": repo, "modelId": repo, "sha": commit, "private": False,
                           "gated": repo in self.gated, "siblings": siblings})
        self._answer(req, 200, body, "application/json")

    def _resolve(self, req):
        head, tail = req.path.split("/resolve/", 1)
        repo = urllib.parse.unquote(head.lstrip("/"))
        parts = tail.split("/", 1)
        if len(parts) != 2:
            self._answer(req, 404, "not found\n")
            return
        revision, name = urllib.parse.unquote(parts[0]), urllib.parse.unquote(parts[1])
        files = self._repo_files(req, repo)
        if files is None:
            return
        commit = self._revision_ok(req, repo, files, revision)
        if commit is None:
            return
        path = dict(files).get(name)
        if path is None:
            self._answer(req, 404, json.dumps({"error": "Entry not found"}), "application/json",
                         {"X-Error-Code": "EntryNotFound"})
            return
        real = self.repos.digest(path)
        stated = self._stated_digest(real)
        fault = self._fault_now()
        expires = int(time.time() + self.ttl)
        # Every resolve signs afresh, as the public hub's storage does.
        nonce = secrets.token_hex(8)
        query = urllib.parse.urlencode({"expires": expires, "n": nonce, "sig": self._sign(real, expires, nonce)})
        storage = "localhost:%d" % self.storage_server.port
        if fault == "plainhttp":
            location = "http://%s%s%s?%s" % (storage, BLOBS, real, query)
        elif fault == "loop":
            location = req.path
        else:
            location = "https://%s%s%s?%s" % (storage, BLOBS, real, query)
        size = os.path.getsize(path)
        self._answer(req, 302, b"", "text/plain", {
            "Location": location, "X-Repo-Commit": commit, "X-Linked-Etag": '"%s"' % stated,
            "X-Linked-Size": str(size), "ETag": '"%s"' % hashlib.sha1(stated.encode()).hexdigest()})

    def _control(self, req):
        if not common.answer_control(self, req, req.path[len(CONTROL):], FAULTS):
            req.respond(404, "not found\n", "text/plain")

    # --- the storage -------------------------------------------------------------

    def _storage_answer(self, req, status, body=b""):
        req.respond(status, body, "text/plain")
        self._record("storage", req, status)

    def storage(self, req):
        if req.method not in ("GET", "HEAD"):
            self._storage_answer(req, 405, "method not allowed\n")
            return
        sha = req.path[len(BLOBS):]
        try:
            expires = int(req.query.get("expires", ["0"])[0])
        except ValueError:
            expires = 0
        sig = req.query.get("sig", [""])[0]
        nonce = req.query.get("n", [""])[0]
        with self._lock:
            expired = sig in self._expired
        if not hmac.compare_digest(sig, self._sign(sha, expires, nonce)) or expires < time.time() or expired:
            self._storage_answer(req, 403, "Request has expired\n")
            return
        path = self.repos.blob(sha)
        if path is None:
            self._storage_answer(req, 404, "no such blob\n")
            return
        size = os.path.getsize(path)
        planned = download_role.plan_range(req.headers.get("Range"), size)
        if planned is None:
            download_role.answer_unsatisfiable(req, size)
            self._record("storage", req, 416)
            return
        status, first, last = planned
        length = last - first + 1
        h = req.handler
        download_role.send_file_headers(h, status, first, last, size, length)
        req.answered = True
        if req.method == "HEAD":
            h.wfile.flush()
            self._record("storage", req, status)
            return
        with self._lock:
            fault, rate = self._fault, self._rate
        send = length // 2 if fault == "expire" else length
        sent = 0
        try:
            sent = download_role.send_body(h, path, first, send, rate)
        finally:
            self._record("storage", req, status, sent)
        if fault == "expire":
            with self._lock:
                self._expired.add(sig)
                if self._fault == "expire":
                    self._fault = "none"
            # A closing half-close: every byte sent reaches the client before the end.
            h.close_connection = True
            req.answered = True
            try:
                h.connection.shutdown(1)
            except OSError:
                pass
