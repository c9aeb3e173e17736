// The moderation page: every call carries the admin token the moderator typed (kept for
// this browser tab only); the service checks it on each request.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const when = t => new Date(t * 1000).toISOString().slice(0, 16).replace("T", " ");
  const fmt = n => n === null || n === undefined ? "" : Math.round(n).toLocaleString("en-US");
  let token = sessionStorage.getItem("zyntra-admin-token") || "";

  async function call(method, path) {
    const response = await fetch("/api/v1/admin/" + path, { method, headers: { Authorization: "Bearer " + token } });
    const data = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(data.error || response.statusText);
    return data;
  }

  function button(label, action) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.addEventListener("click", async () => {
      b.disabled = true;
      try { await action(); } catch (err) { fail(err); }
      await load();
    });
    return b;
  }

  function machineLink(hash) {
    const a = document.createElement("a");
    a.href = "/machine/" + encodeURIComponent(hash);
    a.textContent = hash;
    return a;
  }

  function fail(err) {
    $("error").textContent = "The moderation data could not be loaded: " + err.message;
    $("error").hidden = false;
  }

  async function load() {
    document.body.dataset.state = "loading";
    if (!token) { document.body.dataset.state = "ready"; return; }
    try {
      const [held, audit] = await Promise.all([call("GET", "held"), call("GET", "audit")]);
      $("error").hidden = true;
      const body = $("held").tBodies[0];
      body.replaceChildren();
      for (const r of held.held) {
        const row = body.insertRow();
        row.dataset.id = r.id;
        Charts.cell(row, when(r.received_at));
        Charts.cell(row, machineLink(r.machine));
        Charts.cell(row, Charts.modelName(r.model));
        Charts.cell(row, r.cpu_device_name || "", "device");
        Charts.cell(row, fmt(r.cpu_score), "num");
        Charts.cell(row, r.gpu_device_name || "", "device");
        Charts.cell(row, fmt(r.gpu_score), "num");
        Charts.cell(row, r.z === null ? "" : r.z.toFixed(1), "num");
        Charts.cell(row, button("Release", () => call("POST", "release/" + r.id)));
      }
      $("none").hidden = held.held.length > 0;
      const hidden = $("hidden").tBodies[0];
      hidden.replaceChildren();
      for (const hash of held.hidden_machines) {
        const row = hidden.insertRow();
        Charts.cell(row, machineLink(hash));
        Charts.cell(row, button("Show again", () => call("POST", "show/" + hash)));
      }
      const log = $("audit").tBodies[0];
      log.replaceChildren();
      for (const a of audit.audit) {
        const row = log.insertRow();
        Charts.cell(row, when(a.at));
        Charts.cell(row, a.action);
        Charts.cell(row, a.target, "device");
        Charts.cell(row, a.peer || "");
        Charts.cell(row, a.detail && a.detail.changed ? "yes" : "no");
      }
    } catch (err) {
      fail(err);
    }
    document.body.dataset.state = "ready";
  }

  $("token").value = token;
  $("login").addEventListener("submit", e => {
    e.preventDefault();
    token = $("token").value.trim();
    sessionStorage.setItem("zyntra-admin-token", token);
    load();
  });
  $("hide").addEventListener("submit", async e => {
    e.preventDefault();
    const hash = $("machine").value.trim();
    try { await call("POST", "hide/" + hash); $("machine").value = ""; } catch (err) { fail(err); }
    load();
  });
  load();
})();
