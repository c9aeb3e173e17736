#!/usr/bin/env python3
"""The leaderboard page in a real headless Chromium, driven over WebDriver (chromedriver on
loopback, standard library only): seeded reports from four machines and two models, the
table and charts drawn, the filters change them, a device name with markup stays text, the
machine page draws its runs; screenshots go to the given folder as leaderboard*.png.

usage: leaderboard_browser.py --reportd BIN --client BIN --seal BIN --pg-state DIR --shots DIR
"""
import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
MARKUP_NAME = '<img src=x onerror="document.title=1">Test & "GPU"'
LONG_NAME = "VeryLongUnbrokenProcessorName" * 7
ADMIN_TOKEN = "browser-test-admin-token-0123456789"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=90.0):  # a limit against a hang, not a speed check
    end = time.time() + timeout
    while time.time() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read().decode())["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError("WebDriver %s %s: %s" % (method, path, e.read().decode()[:500]))

    def start(self, args, user_data_dir):
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": shutil.which("chromium") or "/usr/bin/chromium",
            "args": args + ["--user-data-dir=" + user_data_dir]}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]
        self.call("POST", self.s("/window/rect"), {"width": 1280, "height": 1500})

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def go(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def js(self, script, *args):
        return self.call("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def click(self, css):
        element = self.call("POST", self.s("/element"), {"using": "css selector", "value": css})
        self.call("POST", self.s("/element/%s/click" % element[ELEMENT]), {})

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", self.s("/screenshot")))
        with open(path + ".tmp", "wb") as f:
            f.write(png)
        os.replace(path + ".tmp", path)
        print("screenshot", path)

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self.s(""))
            except Exception:  # the browser may already be gone; chromedriver is stopped next
                pass


def page_state(driver):
    return driver.js("""
        const rows = [...document.querySelectorAll('#board tbody tr')];
        return {
          state: document.body.dataset.state, model: document.body.dataset.model || '',
          device: document.body.dataset.device || '',
          names: rows.map(r => r.querySelector('td.device').textContent),
          best: rows.map(r => r.querySelector('td.median').textContent),
          machines: rows.map(r => r.querySelector('td.machines').textContent),
          sorted: [...document.querySelectorAll('#board th[aria-sort=descending]')].map(t => t.dataset.sort),
          page: document.getElementById('page').textContent,
          overflow: document.querySelector('#board').scrollWidth - document.querySelector('#board').parentElement.clientWidth,
          tips: rows.map(r => r.querySelector('td.device').title),
          widest: Math.max(...rows.map(r => r.querySelector('td.device').getBoundingClientRect().width)),
          bars: document.querySelectorAll('#bars svg rect.bar').length,
          barLabels: [...document.querySelectorAll('#bars svg text.label')].map(t => t.textContent),
          histogram: document.querySelectorAll('#histogram svg rect.bar').length,
          recent: document.querySelectorAll('#recent tbody a.machine').length,
          images: document.querySelectorAll('main img').length,
          title: document.title,
          foreign: performance.getEntriesByType('resource').map(e => e.name)
                     .filter(n => !n.startsWith(location.origin + '/')),
          error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent,
        };""")


def ready(driver, model, device):
    def check():
        s = page_state(driver)
        return s if s["state"] == "ready" and s["model"] == model and s["device"] == device else None
    return wait_for("the leaderboard for %s/%s" % (model, device), check)


def main():
    ap = argparse.ArgumentParser()
    for name in ("--reportd", "--client", "--seal", "--pg-state", "--shots"):
        ap.add_argument(name, required=True)
    a = ap.parse_args()
    os.makedirs(a.shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="zyntra-leaderboard-")
    procs = []
    pg = "host=%s port=5432 user=%s" % (read(a.pg_state + "/pgdir"), read(a.pg_state + "/pguser"))
    db = "leaderboard_%d" % os.getpid()
    subprocess.run(["psql", pg + " dbname=postgres", "-qc", 'CREATE DATABASE "%s"' % db], check=True)
    driver = None
    try:
        log = open(os.path.join(work, "reportd.log"), "w")
        port_file = os.path.join(work, "port")
        procs.append(subprocess.Popen([a.reportd, "--listen", "127.0.0.1:0", "--port-file", port_file,
                                       "--database-url", pg + " dbname=" + db,
                                       "--hash-key", "browser-test-hash-key-0123",
                                       "--set", "summary_interval_ms=50",
                                       "--set", "admin_token=" + ADMIN_TOKEN], stderr=log))
        port = int(wait_for("the report service", lambda: os.path.exists(port_file) and read(port_file)))
        origin = "http://127.0.0.1:%d" % port
        subprocess.run([a.client, "seed", "--port", str(port)], check=True)
        # One more run whose GPU name carries markup: the page must show it as text.
        now = int(time.time())
        # Figures the score follows from, worked out as the service does: 5000 choice tokens in 6400 s.
        score = int((5000 / ((6400000 - 0) / 1000) * 1.0 * 0.8 + 0 * 0.2) * 8000)
        payload = {"reporttime": now, "tid": "ab" * 20, "uuid": "markup-machine", "softver": "1.0.0",
                   "osversion": "x", "computer": "x", "mainboard": "x", "memorysize": "x", "cpuname": "x",
                   "diskname": "x", "gpuname": MARKUP_NAME, "qver": "1.0", "nvidia_smi": "", "model": 1,
                   "score": score, "starttime": now - 1000, "endtime": now - 900, "interval": 100,
                   "report_id": "cd" * 16,
                   "scores": [{"devicetype": 1, "devicename": MARKUP_NAME, "platform": "Vulkan", "score": score,
                               "speed": 5, "accuracy": 1.0, "errno": 0, "choice_sum_n_tokens_total": 5000,
                               "choice_sum_t_total_ms": 6400000, "choice_sum_t_load_ms": 0,
                               "overview_raw_speed_score": "0", "sum_t_load_ms": 0, "n_valid_questions": 4}],
                   # Its extended tests, with a reason in markup: the machine page shows them as text.
                   "workloads": [{"devicetype": 1, "device": "GPU", "platform": "Vulkan", "workload": "long-context",
                                  "table": "1", "steps": [
                                      {"step": 1024, "status": "measured", "n_prompt": 1024, "n_gen": 64,
                                       "ttft_ms": 420.0, "prompt_tps": 2440.0, "gen_tps": 88.2},
                                      {"step": 8192, "status": "memory", "reason": MARKUP_NAME}]},
                                 {"devicetype": 1, "device": "GPU", "platform": "Vulkan", "workload": "concurrent",
                                  "table": "1", "steps": [
                                      {"step": n, "status": "measured", "n_gen": 64 * n, "ttft_ms": 90.0 * n,
                                       "gen_tps": 41.0 * n ** 0.8, "gen_tps_per_sequence": 41.0 * n ** 0.8 / n}
                                      for n in (1, 2, 4, 8)]}]}
        sealed = subprocess.run([a.seal, "encrypt"], input=json.dumps(payload).encode(), check=True,
                                stdout=subprocess.PIPE).stdout.decode().strip()
        req = urllib.request.Request(origin + "/api/v1/report/pc/llm", method="POST",
                                     data=json.dumps({"gpv": sealed}).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            assert r.status == 200
        # And a CPU whose name is one long word: the table cuts it and keeps it whole as a tooltip.
        long_payload = dict({k: v for k, v in payload.items() if k != "workloads"},
                            uuid="long-name-machine", report_id="ef" * 16, cpuname=LONG_NAME,
                            gpuname="", scores=[dict(payload["scores"][0], devicetype=0, devicename=LONG_NAME,
                                                     platform="AVX2")])
        sealed = subprocess.run([a.seal, "encrypt"], input=json.dumps(long_payload).encode(), check=True,
                                stdout=subprocess.PIPE).stdout.decode().strip()
        req = urllib.request.Request(origin + "/api/v1/report/pc/llm", method="POST",
                                     data=json.dumps({"gpv": sealed}).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            assert r.status == 200
        wait_for("the summaries", lambda: subprocess.run(
            ["psql", pg + " dbname=" + db, "-tAc", "SELECT count(*) FROM summary_pending"],
            stdout=subprocess.PIPE, check=True).stdout.decode().strip() == "0")

        driver_port = free_port()
        procs.append(subprocess.Popen(["chromedriver", "--port=%d" % driver_port],
                                      stdout=open(os.path.join(work, "chromedriver.log"), "w"),
                                      stderr=subprocess.STDOUT))
        driver = WebDriver(driver_port)
        wait_for("chromedriver", lambda: _answers(driver_port))
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-extensions", "--window-size=1280,1500",
                "--hide-scrollbars", "--lang=en-US"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        driver.start(args, os.path.join(work, "chromium-profile"))

        driver.go(origin + "/?model=qianwen&device=cpu")
        cpu = ready(driver, "qianwen", "cpu")
        assert not cpu["error"], cpu["error"]
        assert len(cpu["names"]) == 5, cpu
        assert all(int(m) >= 1 for m in cpu["machines"]), cpu["machines"]
        assert cpu["sorted"] == ["median"] and cpu["page"] == "Devices 1–5 of 5", cpu
        assert cpu["overflow"] <= 0, cpu["overflow"]  # the long name does not push the columns out
        assert LONG_NAME in cpu["tips"] and cpu["tips"] == cpu["names"], cpu["tips"]
        assert cpu["widest"] < 400, cpu["widest"]  # wrapped within its column
        assert cpu["bars"] == 5 and cpu["barLabels"][0].startswith("AMD Ryzen 9"), cpu
        assert cpu["histogram"] == 12 and cpu["recent"] >= 4, cpu
        best = [int(b.replace(",", "")) for b in cpu["best"]]
        assert best == sorted(best, reverse=True), best
        assert cpu["foreign"] == [], cpu["foreign"]
        driver.screenshot(os.path.join(a.shots, "leaderboard.png"))

        # Sorting by a column keeps the filters and says which column orders the table.
        driver.click("#board th[data-sort=machines]")
        by_machines = wait_for("the board by machines", lambda: (lambda s: s if s["state"] == "ready" and
                               s["sorted"] == ["machines"] else None)(page_state(driver)))
        counts = [int(m) for m in by_machines["machines"]]
        assert counts == sorted(counts, reverse=True), counts
        assert "sort=machines" in driver.js("return location.search")
        driver.screenshot(os.path.join(a.shots, "leaderboard-by-machines.png"))
        driver.click("#board th[data-sort=median]")
        ready(driver, "qianwen", "cpu")

        driver.click("#device option[value=gpu]")
        gpu = ready(driver, "qianwen", "gpu")
        assert "NVIDIA GeForce RTX 4090" == gpu["names"][0], gpu
        assert MARKUP_NAME in gpu["names"], gpu  # shown verbatim ...
        assert gpu["images"] == 0 and gpu["title"] != "1", gpu  # ... and never interpreted
        assert gpu["bars"] == len(gpu["names"]) and gpu["names"] != cpu["names"], gpu
        driver.screenshot(os.path.join(a.shots, "leaderboard-gpu.png"))

        driver.click("#model option[value=orionstar]")
        orion = ready(driver, "orionstar", "gpu")
        assert len(orion["names"]) == 3 and orion["best"] != gpu["best"], orion
        assert MARKUP_NAME not in orion["names"], orion
        assert "model=orionstar" in driver.js("return location.search")
        driver.screenshot(os.path.join(a.shots, "leaderboard-orionstar.png"))

        driver.click("#recent tbody a.machine")
        machine = wait_for("the machine page", lambda: driver.js(
            "return location.pathname.startsWith('/machine/') && document.body.dataset.state === 'ready' && "
            "{points: document.querySelectorAll('#timeline svg circle').length, "
            " lines: document.querySelectorAll('#timeline svg path.line').length, "
            " rows: document.querySelectorAll('#runs tbody tr').length, "
            " fills: [...document.querySelectorAll('#timeline svg path.line')].map(p => getComputedStyle(p).fill), "
            " hardware: [...document.querySelectorAll('#hardware dt, #hardware dd')].map(e => e.textContent), "
            " count: document.getElementById('count').textContent, "
            " started: [...document.querySelectorAll('#runs tbody tr td:first-child')].map(e => e.textContent), "
            " error: document.getElementById('error').hidden ? '' : 'error', text: document.body.textContent}"))
        assert machine["rows"] >= 3 and machine["points"] >= 3 and machine["lines"] >= 1, machine
        # The lines over time are strokes, not filled shapes.
        assert machine["fills"] and all(f == "none" for f in machine["fills"]), machine["fills"]
        # Newest first, with a note of how many, and the hardware the newest run names.
        assert machine["started"] == sorted(machine["started"], reverse=True), machine["started"]
        assert machine["count"].startswith("Runs 1–") and "newest first" in machine["count"], machine["count"]
        assert "Memory" in machine["hardware"] and "Operating system" in machine["hardware"], machine["hardware"]
        assert not machine["error"], machine
        for clear_id in ("7d3c1a52", "2b9e4f17", "c81f0d6e", "5e6a2c98", "markup-machine"):
            assert clear_id not in machine["text"], clear_id
        driver.screenshot(os.path.join(a.shots, "leaderboard-machine.png"))

        hidden = driver.js("return location.pathname.split('/').pop()")  # hidden through moderation below
        # The machine with extended tests: its newest such run's figures, one row a step, the step
        # that did not run with its reason as text; a machine without them shows no such section.
        assert driver.js("return document.getElementById('extended').hidden"), "extended tests shown without any"
        markup_hash = subprocess.run(
            ["psql", pg + " dbname=" + db, "-tAc",
             "SELECT installation_hash FROM report WHERE installation_id = 'markup-machine'"],
            stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        driver.go(origin + "/machine/" + markup_hash)
        extended = wait_for("the machine page with extended tests", lambda: driver.js(
            "return document.body.dataset.state === 'ready' && !document.getElementById('extended').hidden && "
            "[...document.querySelectorAll('#workloads tbody tr')].map(r => [...r.cells].map(c => c.textContent))"))
        assert len(extended) == 6, extended
        assert extended[0][:6] == ["GPU · Vulkan", "Long document", "1024 tokens", "0.42", "2440.0", "88.2"], extended
        assert extended[1][-1] == "not run: " + MARKUP_NAME, extended
        assert extended[5][1:3] == ["Answers at once", "8"], extended
        assert driver.js("return document.title") != "1"
        driver.screenshot(os.path.join(a.shots, "leaderboard-machine-extended.png"))

        # The moderation page behind the admin token: a machine hidden through it is listed and audited.
        driver.go(origin + "/admin")
        wait_for("the moderation page", lambda: driver.js("return document.body.dataset.state === 'ready'"))
        driver.js("document.getElementById('token').value = arguments[0];"
                  "document.getElementById('login').requestSubmit();", ADMIN_TOKEN)
        wait_for("the held runs", lambda: driver.js(
            "return document.body.dataset.state === 'ready' && !document.getElementById('none').hidden"))
        driver.js("document.getElementById('machine').value = arguments[0];"
                  "document.getElementById('hide').requestSubmit();", hidden)
        moderation = wait_for("the hidden machine", lambda: driver.js(
            "const rows = [...document.querySelectorAll('#audit tbody tr')];"
            "return document.body.dataset.state === 'ready' && rows.length > 0 && "
            "{hidden: [...document.querySelectorAll('#hidden tbody tr')].map(r => r.cells[0].textContent),"
            " audit: rows.map(r => [...r.cells].map(c => c.textContent)),"
            " error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent}"))
        assert not moderation["error"], moderation
        assert moderation["hidden"] == [hidden], moderation
        assert moderation["audit"][0][1:3] == ["hide", hidden], moderation
        driver.screenshot(os.path.join(a.shots, "leaderboard-moderation.png"))
        print("leaderboard browser test passed")
        return 0
    finally:
        if driver:
            driver.quit()
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        subprocess.run(["psql", pg + " dbname=postgres", "-qc", 'DROP DATABASE IF EXISTS "%s" WITH (FORCE)' % db])
        shutil.rmtree(work, ignore_errors=True)


def _answers(port):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=2) as r:
            return json.loads(r.read().decode())["value"].get("ready", False)
    except (OSError, ValueError):
        return False


if __name__ == "__main__":
    sys.exit(main())
