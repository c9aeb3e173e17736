// One machine's runs, newest first and paged, its scores over time (one line per model
// and device class) and what its newest run says of its hardware.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const hash = location.pathname.split("/").pop();
  const PAGE = 100;
  let offset = Math.max(0, parseInt(new URLSearchParams(location.search).get("offset") || "0", 10) || 0);

  function fmt(n) { return n === null || n === undefined ? "" : Math.round(n).toLocaleString("en-US"); }

  function hardware(h) {
    const list = $("hardware");
    list.replaceChildren();
    const rows = [["Memory", h.memory], ["Operating system", h.os], ["CPU", h.cpu], ["GPU", h.gpu],
      ["Computer", h.computer], ["Mainboard", h.mainboard], ["Program", h.softver], ["Runtime", h.runtime]];
    for (const [label, value] of rows) {
      if (!value) continue;
      const dt = document.createElement("dt");
      dt.textContent = label;
      const dd = document.createElement("dd");
      dd.textContent = value;
      list.append(dt, dd);
    }
  }

  // The newest run on this page with extended figures: one row per device, workload and
  // step; a step that did not run says why. They are beside the scores, never in them.
  function workloads(runs) {
    const run = runs.find(r => Array.isArray(r.workloads) && r.workloads.length);
    $("extended").hidden = !run;
    if (!run) return;
    const names = { "long-context": "Long document", "long-answer": "Long answer", "concurrent": "Answers at once" };
    const steps = { "long-context": " tokens", "long-answer": " tokens", "concurrent": "" };
    const rate = v => typeof v === "number" ? v.toFixed(1) : "";
    $("extended-run").textContent = "Run of " + new Date(run.started_at * 1000).toISOString().slice(0, 16).replace("T", " ") +
      ", " + Charts.modelName(run.model);
    const body = $("workloads").tBodies[0];
    body.replaceChildren();
    for (const e of run.workloads) {
      for (const s of e.steps) {
        const row = body.insertRow();
        Charts.cell(row, (e.devicetype === 1 ? "GPU" : "CPU") + " · " + e.platform, "device");
        Charts.cell(row, names[e.workload] || e.workload);
        Charts.cell(row, s.step + steps[e.workload], "num");
        const measured = s.status === "measured";
        Charts.cell(row, measured && typeof s.ttft_ms === "number" ? (s.ttft_ms / 1000).toFixed(2) : "", "num");
        Charts.cell(row, measured && e.workload === "long-context" ? rate(s.prompt_tps) : "", "num");
        Charts.cell(row, measured ? rate(s.gen_tps) : "", "num");
        Charts.cell(row, measured ? rate(s.gen_tps_per_sequence) : "", "num");
        Charts.cell(row, measured ? (s.runs > 1 ? "median of " + s.runs : "") : "not run: " + (s.reason || s.status));
      }
    }
  }

  function render(data) {
    const series = new Map();
    const add = (name, t, v) => {
      if (!v) return;
      if (!series.has(name)) series.set(name, []);
      series.get(name).push({ t, v });
    };
    const body = $("runs").tBodies[0];
    body.replaceChildren();
    for (const run of data.runs) {
      const model = Charts.modelName(run.model);
      if (run.cpu) add(model + " · CPU", run.started_at, run.cpu.score);
      if (run.gpu) add(model + " · GPU", run.started_at, run.gpu.score);
      const row = body.insertRow();
      Charts.cell(row, new Date(run.started_at * 1000).toISOString().slice(0, 16).replace("T", " "));
      Charts.cell(row, model);
      Charts.cell(row, run.cpu ? run.cpu.device_name : "", "device");
      Charts.cell(row, run.cpu ? fmt(run.cpu.score) : "", "num");
      Charts.cell(row, run.gpu ? run.gpu.device_name : "", "device");
      Charts.cell(row, run.gpu ? fmt(run.gpu.score) : "", "num");
      const rate = (run.gpu && run.gpu.generation_rate) || (run.cpu && run.cpu.generation_rate);
      Charts.cell(row, rate ? rate.toFixed(1) : "", "num");
    }
    const first = data.runs.length ? data.offset + 1 : 0;
    const last = data.offset + data.runs.length;
    $("count").textContent = `Runs ${first}–${last} of ${data.total}, newest first`;
    $("newer").disabled = data.offset === 0;
    $("older").disabled = last >= data.total;
    if (data.hardware) hardware(data.hardware);
    workloads(data.runs);
    Charts.timeline($("timeline"), [...series].map(([name, points]) => ({ name, points })),
      "Scores over time");
  }

  async function load() {
    document.body.dataset.state = "loading";
    $("machine").textContent = hash;
    try {
      const query = new URLSearchParams({ limit: String(PAGE), offset: String(offset) });
      const response = await fetch("/api/v1/machine/" + encodeURIComponent(hash) + "?" + query);
      const data = await response.json();
      if (!response.ok) throw new Error(data.error || response.statusText);
      render(data);
    } catch (err) {
      $("error").textContent = "This machine's runs could not be loaded: " + err.message;
      $("error").hidden = false;
    }
    document.body.dataset.state = "ready";
  }

  function page(to) {
    offset = Math.max(0, to);
    history.replaceState(null, "", offset ? "?offset=" + offset : location.pathname);
    load();
  }
  $("newer").addEventListener("click", () => page(offset - PAGE));
  $("older").addEventListener("click", () => page(offset + PAGE));
  load();
})();
