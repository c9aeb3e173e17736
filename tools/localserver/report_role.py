"""Report role: POST /api/v1/report/pc/llm with a sealed {"gpv": "<sealed payload>"} body.

A payload that opens and carries the members the desktop sends is stored in --store-dir
as report-<n>.json (the opened payload, written whole, then renamed) and answered with
a sealed {"code":0,"msg":"ok"}. A "report_id", when present (older desktops send none),
must be 32 lower-case hex digits. --report-mode changes the answer for tests:
  ok        store and confirm (default)
  reject    confirm nothing: sealed {"code":1001,"msg":"rejected"}, nothing stored
  unsealed  store, but answer plain JSON instead of a sealed text
  close     read the request and close the connection without an answer
  storeclose  store, wait --report-delay seconds, then close without an answer (a reply
            lost on the way: the client sends the same report again later)
  delay     wait --report-delay seconds, then answer as ok
  textcode  confirm nothing: sealed {"code":"1001","msg":"rejected"} (the code as text)
  array     confirm nothing: a sealed JSON array instead of an object
  limited   the first post: 429 with Retry-After: 1 and a sealed {"code":12,...}, nothing
            stored; later posts as ok
  refused   confirm nothing: 400 with a sealed {"code":7,...} (a report the service will
            never take), nothing stored

GET /api/v1/percentile?model=qianwen|orionstar|N&device_class=cpu|gpu&score=S answers as the
report service does, {"model":N,"device_class":"cpu","score":S,"machines":M,"percentile":P},
from the payloads in --store-dir: each machine ("uuid") counts with the median of its scores
of that model and device class, P is the share (0-100) of machines whose median is below S,
null without machines. A bad query gets 400.
"""

import glob
import itertools
import json
import statistics
import os
import re
import threading
import time

import common

PATH = "/api/v1/report/pc/llm"
PERCENTILE_PATH = "/api/v1/percentile"
MODEL_NAMES = ("orionstar", "qianwen")
TEXT_MEMBERS = ("tid", "uuid", "softver", "osversion", "computer", "mainboard",
                "memorysize", "cpuname", "diskname", "gpuname", "qver", "nvidia_smi")
NUMBER_MEMBERS = ("reporttime", "model", "score", "starttime", "endtime", "interval")
HEX40 = re.compile(r"^[0-9a-f]{40}$")
HEX32 = re.compile(r"^[0-9a-f]{32}$")


def add_arguments(parser):
    group = parser.add_argument_group("report role")
    group.add_argument("--report-mode", choices=("ok", "reject", "unsealed", "close", "storeclose", "delay",
                                                       "textcode", "array", "limited", "refused"), default="ok")
    group.add_argument("--report-delay", type=float, default=5.0,
                       help="seconds to wait in delay and storeclose mode")
    group.add_argument("--store-dir", help="directory that receives the accepted payloads")


def create(args, ctx):
    return ReportRole(args, ctx)


def check_payload(payload):
    """Why the opened payload is not a report of the desktop, or None when it is."""
    if not isinstance(payload, dict):
        return "payload is not a JSON object"
    for name in NUMBER_MEMBERS:
        value = payload.get(name)
        if not isinstance(value, (int, float)) or isinstance(value, bool):
            return "%s is missing or not a number" % name
    if not isinstance(payload["reporttime"], int):
        return "reporttime is not an integer"
    for name in TEXT_MEMBERS:
        if not isinstance(payload.get(name), str):
            return "%s is missing or not a string" % name
    if not HEX40.match(payload["tid"]):
        return "tid is not 40 lower-case hex digits"
    if "report_id" in payload and not (isinstance(payload["report_id"], str) and HEX32.match(payload["report_id"])):
        return "report_id is not 32 lower-case hex digits"
    scores = payload.get("scores")
    if not isinstance(scores, list) or not all(isinstance(s, dict) for s in scores):
        return "scores is missing or not an array of objects"
    return None


class ReportRole:
    prefixes = ("/api/v1/report/", PERCENTILE_PATH)

    def __init__(self, args, ctx):
        self.ctx = ctx
        self.mode = args.report_mode
        self.delay = args.report_delay
        self.store_dir = args.store_dir
        if self.store_dir:
            os.makedirs(self.store_dir, exist_ok=True)
        self._lock = threading.Lock()
        self._counter = itertools.count(1)

    def _answer(self, req, code, msg, sealed=True, status=200, headers=None):
        text = json.dumps({"code": code, "msg": msg}, separators=(",", ":"))
        req.respond(status, self.ctx.seal(text) if sealed else text, "application/json", headers)

    def _store(self, payload):
        if not self.store_dir:
            return
        with self._lock:
            n = next(self._counter)
            while os.path.exists(os.path.join(self.store_dir, "report-%d.json" % n)):
                n = next(self._counter)
            final = os.path.join(self.store_dir, "report-%d.json" % n)
            tmp = final + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(payload, f, ensure_ascii=False, indent=1)
            os.replace(tmp, final)
        self.ctx.log("[report] stored %s", final)

    def _percentile(self, req):
        def one(name):
            values = req.query.get(name, [])
            return values[0] if len(values) == 1 else None
        model, device, score = one("model"), one("device_class"), one("score")
        if model in MODEL_NAMES:
            model = MODEL_NAMES.index(model)
        try:
            model = int(model)
            score = float(score)
        except (TypeError, ValueError):
            model = None
        if model is None or device not in ("cpu", "gpu") or not 0 <= score <= 1e8:
            req.respond(400, json.dumps({"error": "model, device_class and score are needed"}), "application/json")
            return
        wanted = 0 if device == "cpu" else 1
        by_machine = {}
        for path in glob.glob(os.path.join(self.store_dir or "", "report-*.json")):
            try:
                with open(path, encoding="utf-8") as f:
                    payload = json.load(f)
            except (OSError, ValueError):
                continue
            if payload.get("model") != model:
                continue
            for entry in payload.get("scores", []):
                if entry.get("devicetype") == wanted and isinstance(entry.get("score"), (int, float)) and entry["score"] > 0:
                    by_machine.setdefault(payload.get("uuid"), []).append(entry["score"])
        medians = [statistics.median(v) for v in by_machine.values()]
        below = sum(1 for m in medians if m < score)
        answer = {"model": model, "device_class": device, "score": score, "machines": len(medians),
                  "percentile": 100.0 * below / len(medians) if medians else None}
        req.respond(200, json.dumps(answer), "application/json")

    def handle(self, req):
        if req.path == PERCENTILE_PATH:
            if req.method != "GET":
                req.respond(405, "GET only\n", "text/plain", {"Allow": "GET"})
                return
            self._percentile(req)
            return
        if req.path != PATH:
            req.respond(404, "not found\n", "text/plain")
            return
        if req.method != "POST":
            req.respond(405, "POST only\n", "text/plain", {"Allow": "POST"})
            return
        if req.headers.get("Content-Type", "").split(";")[0].strip() != "application/json":
            req.respond(415, "Content-Type must be application/json\n", "text/plain")
            return
        body = req.body()
        if self.mode == "close":
            req.drop()
            return
        if self.mode == "delay":
            time.sleep(self.delay)
        try:
            envelope = json.loads(body.decode("utf-8"))
            sealed = envelope["gpv"] if isinstance(envelope, dict) else None
            if not isinstance(sealed, str):
                raise ValueError("body is not {\"gpv\": <text>}")
            payload = json.loads(self.ctx.unseal(sealed).decode("utf-8"))
        except (ValueError, KeyError, UnicodeDecodeError, common.SealError) as exc:
            self.ctx.log("[report] refused: %s", exc)
            self._answer(req, 1, "bad report body", sealed=self.mode != "unsealed")
            return
        problem = check_payload(payload)
        if problem:
            self.ctx.log("[report] refused: %s", problem)
            self._answer(req, 2, problem, sealed=self.mode != "unsealed")
            return
        if self.mode == "reject":
            self._answer(req, 1001, "rejected")
            return
        if self.mode == "refused":
            self._answer(req, 7, "devicename is too long", status=400)
            return
        if self.mode == "limited":
            with self._lock:
                first = not getattr(self, "_limited_once", False)
                self._limited_once = True
            if first:
                self._answer(req, 12, "too many reports", status=429, headers={"Retry-After": "1"})
                return
        if self.mode == "storeclose":
            self._store(payload)
            time.sleep(self.delay)
            req.drop()
            return
        if self.mode == "textcode":
            self._answer(req, "1001", "rejected")
            return
        if self.mode == "array":
            req.respond(200, self.ctx.seal("[]"), "application/json")
            return
        self._store(payload)
        self._answer(req, 0, "ok", sealed=self.mode != "unsealed")
