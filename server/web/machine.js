// One machine's runs over time, one line per model and device class.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const hash = location.pathname.split("/").pop();

  function fmt(n) { return n === null || n === undefined ? "" : Math.round(n).toLocaleString("en-US"); }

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
      Charts.cell(row, run.cpu ? run.cpu.device_name : "");
      Charts.cell(row, run.cpu ? fmt(run.cpu.score) : "", "num");
      Charts.cell(row, run.gpu ? run.gpu.device_name : "");
      Charts.cell(row, run.gpu ? fmt(run.gpu.score) : "", "num");
      const rate = (run.gpu && run.gpu.generation_rate) || (run.cpu && run.cpu.generation_rate);
      Charts.cell(row, rate ? rate.toFixed(1) : "", "num");
    }
    Charts.timeline($("timeline"), [...series].map(([name, points]) => ({ name, points })), "Scores over time");
  }

  async function load() {
    $("machine").textContent = hash;
    try {
      const response = await fetch("/api/v1/machine/" + encodeURIComponent(hash));
      const data = await response.json();
      if (!response.ok) throw new Error(data.error || response.statusText);
      render(data);
    } catch (err) {
      $("error").textContent = "This machine's runs could not be loaded: " + err.message;
      $("error").hidden = false;
    }
    document.body.dataset.state = "ready";
  }
  load();
})();
