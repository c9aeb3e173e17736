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
