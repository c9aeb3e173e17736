// The leaderboard: filters in the address (shareable), table and charts from the JSON API.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const SORTS = ["median", "best", "machines", "runs", "generation", "prompt", "name"];
  const PAGE = 50;
  const state = { model: params.get("model") || "qianwen", device: params.get("device") === "gpu" ? "gpu" : "cpu",
    sort: SORTS.includes(params.get("sort")) ? params.get("sort") : "median",
    offset: Math.max(0, parseInt(params.get("offset") || "0", 10) || 0) };

  function fmt(n) { return n === null || n === undefined ? "–" : Math.round(n).toLocaleString("en-US"); }
  function rate(n) { return n === null || n === undefined ? "–" : n.toFixed(1); }
  function when(t) { return new Date(t * 1000).toISOString().slice(0, 16).replace("T", " "); }

  // A model of a user's choice is its own board, named by its file's digest: listed apart
  // from the catalogue's models, under the name its file gives itself.
  function fillModels(models, custom) {
    const select = $("model");
    const keys = models.filter(m => m !== 2).map(Charts.modelKey);
    if (!keys.includes(state.model) && !state.model.startsWith("custom:")) keys.push(state.model);
    select.replaceChildren();
    for (const key of keys) {
      const option = document.createElement("option");
      option.value = key;
      const number = models.find(m => Charts.modelKey(m) === key);
      option.textContent = number === undefined ? key : Charts.modelName(number);
      select.appendChild(option);
    }
    if (custom.length) {
      const group = document.createElement("optgroup");
      group.label = "Custom models (by file digest)";
      for (const m of custom) {
        const option = document.createElement("option");
        option.value = "custom:" + m.sha256;
        option.textContent = `${m.name || "unnamed"} · ${m.sha256.slice(0, 12)}`;
        option.title = "SHA-256 " + m.sha256;
        group.appendChild(option);
      }
      select.appendChild(group);
    }
    select.value = state.model;
    $("device").value = state.device;
  }

  function render(data) {
    fillModels(data.models, data.custom_models || []);
    const body = $("board").tBodies[0];
    body.replaceChildren();
    data.entries.forEach(e => {
      const row = body.insertRow();
      Charts.cell(row, String(e.rank), "rank");
      Charts.cell(row, e.device_name, "device");
      Charts.cell(row, e.platform || "");
      Charts.cell(row, fmt(e.median_score), "num median");
      Charts.cell(row, fmt(e.best_score), "num best");
      Charts.cell(row, String(e.machines), "num machines");
      Charts.cell(row, String(e.count), "num");
      Charts.cell(row, rate(e.median_generation_rate), "num");
      Charts.cell(row, rate(e.median_prompt_rate), "num");
    });
    $("empty").hidden = data.entries.length > 0;
    const runs = data.entries.reduce((n, e) => n + e.count, 0);
    const machines = data.entries.reduce((n, e) => n + e.machines, 0);
    $("summary").textContent = `${data.devices} devices · ${machines} machines · ${runs} runs on this page`;
    const first = data.entries.length ? data.offset + 1 : 0;
    $("page").textContent = `Devices ${first}–${data.offset + data.entries.length} of ${data.devices}`;
    $("previous").disabled = data.offset === 0;
    $("next").disabled = data.offset + data.entries.length >= data.devices;
    for (const th of document.querySelectorAll("#board th.sortable"))
      th.setAttribute("aria-sort", th.dataset.sort === state.sort ? (state.sort === "name" ? "ascending" : "descending") : "none");
    Charts.bars($("bars"), data.entries.slice(0, 10).map(e => ({ label: e.device_name, value: Math.round(e.median_score) })),
      "Median score per device");
    Charts.histogram($("histogram"), data.histogram, "Distribution of machine medians");
    const recent = $("recent").tBodies[0];
    recent.replaceChildren();
    for (const r of data.recent) {
      const row = recent.insertRow();
      Charts.cell(row, when(r.received_at));
      const link = document.createElement("a");
      link.href = "/machine/" + encodeURIComponent(r.machine);
      link.textContent = r.machine.slice(0, 12);
      link.className = "machine";
      Charts.cell(row, link);
      Charts.cell(row, r.device_name, "device");
      Charts.cell(row, r.platform || "");
      Charts.cell(row, fmt(r.score), "num");
    }
  }

  async function load() {
    document.body.dataset.state = "loading";
    const custom = state.model.startsWith("custom:");
    const page = { device: state.device, limit: String(PAGE), offset: String(state.offset), sort: state.sort };
    const query = new URLSearchParams(custom
      ? { model: "2", sha256: state.model.slice(7), ...page }
      : { model: state.model, ...page });
    try {
      const response = await fetch("/api/v1/leaderboard?" + query, { headers: { Accept: "application/json" } });
      const data = await response.json();
      if (!response.ok) throw new Error(data.error || response.statusText);
      $("error").hidden = true;
      render(data);
    } catch (err) {
      $("error").textContent = "The leaderboard could not be loaded: " + err.message;
      $("error").hidden = false;
    }
    document.body.dataset.model = state.model;
    document.body.dataset.device = state.device;
    document.body.dataset.state = "ready";
  }

  function go() {
    history.replaceState(null, "", "?" + new URLSearchParams(state));
    load();
  }

  function onFilter() {
    state.model = $("model").value;
    state.device = $("device").value;
    state.offset = 0;
    go();
  }

  for (const th of document.querySelectorAll("#board th.sortable"))
    th.addEventListener("click", () => { state.sort = th.dataset.sort; state.offset = 0; go(); });
  $("previous").addEventListener("click", () => { state.offset = Math.max(0, state.offset - PAGE); go(); });
  $("next").addEventListener("click", () => { state.offset += PAGE; go(); });

  $("model").addEventListener("change", onFilter);
  $("device").addEventListener("change", onFilter);
  $("filters").addEventListener("submit", e => e.preventDefault());
  load();
})();
