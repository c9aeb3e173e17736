// Charts drawn as inline SVG by the page itself. Every text goes in through textContent,
// so a device name from a report is shown, never interpreted.
"use strict";

const Charts = (() => {
  const NS = "http://www.w3.org/2000/svg";

  function el(name, attrs, parent) {
    const node = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, String(v));
    if (parent) parent.appendChild(node);
    return node;
  }

  function text(parent, x, y, content, cls, anchor) {
    const t = el("text", { x, y, class: cls, "text-anchor": anchor || "start" }, parent);
    t.textContent = content;
    return t;
  }

  function frame(container, width, height, label) {
    container.replaceChildren();
    const svg = el("svg", { viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": label }, container);
    return svg;
  }

  function short(s, n) { return s.length > n ? s.slice(0, n - 1) + "…" : s; }

  // Horizontal bars: [{label, value}], longest first as given.
  function bars(container, items, label) {
    const rowH = 28, left = 236, right = 70, width = 560;
    const height = Math.max(1, items.length) * rowH + 10;
    const svg = frame(container, width, height, label);
    const max = Math.max(1, ...items.map(i => i.value));
    items.forEach((item, i) => {
      const y = 6 + i * rowH;
      const w = Math.max(2, (width - left - right) * item.value / max);
      text(svg, left - 8, y + 17, short(item.label, 28), "label", "end");
      el("rect", { x: left, y: y + 4, width: w, height: rowH - 10, rx: 3, class: i === 0 ? "bar" : "bar alt" }, svg);
      text(svg, left + w + 6, y + 17, item.value.toLocaleString("en-US"), "tick");
    });
    return svg;
  }

  // Vertical histogram: [{from, to, count}].
  function histogram(container, bins, label) {
    const width = 560, height = 250, left = 40, bottom = 40, top = 20;
    const svg = frame(container, width, height, label);
    const max = Math.max(1, ...bins.map(b => b.count));
    const plotW = width - left - 10, plotH = height - top - bottom;
    const bw = bins.length ? plotW / bins.length : plotW;
    el("line", { x1: left, y1: top + plotH, x2: width - 10, y2: top + plotH, class: "axis" }, svg);
    bins.forEach((b, i) => {
      const h = plotH * b.count / max;
      el("rect", { x: left + i * bw + 1, y: top + plotH - h, width: Math.max(1, bw - 2), height: h, class: "bar" }, svg);
      if (b.count) text(svg, left + i * bw + bw / 2, top + plotH - h - 3, String(b.count), "tick", "middle");
    });
    if (bins.length) {
      text(svg, left, height - 18, Math.round(bins[0].from).toLocaleString("en-US"), "tick", "start");
      text(svg, width - 10, height - 18, Math.round(bins[bins.length - 1].to).toLocaleString("en-US"), "tick", "end");
      text(svg, left + plotW / 2, height - 4, "score", "tick", "middle");
    }
    return svg;
  }

  // Lines over time: [{name, points: [{t, v}]}]; t in seconds since 1970.
  function timeline(container, series, label) {
    const width = 900, height = 300, left = 60, right = 20, top = 14, bottom = 50;
    const svg = frame(container, width, height, label);
    const all = series.flatMap(s => s.points);
    if (!all.length) return svg;
    const t0 = Math.min(...all.map(p => p.t)), t1 = Math.max(...all.map(p => p.t));
    const vmax = Math.max(1, ...all.map(p => p.v));
    const x = t => left + (t1 === t0 ? 0.5 : (t - t0) / (t1 - t0)) * (width - left - right);
    const y = v => top + (1 - v / vmax) * (height - top - bottom);
    el("line", { x1: left, y1: y(0), x2: width - right, y2: y(0), class: "axis" }, svg);
    text(svg, left - 6, y(vmax) + 4, Math.round(vmax).toLocaleString("en-US"), "tick", "end");
    text(svg, left - 6, y(0) + 4, "0", "tick", "end");
    const day = t => new Date(t * 1000).toISOString().slice(0, 10);
    text(svg, left, height - bottom + 16, day(t0), "tick", "start");
    text(svg, width - right, height - bottom + 16, day(t1), "tick", "end");
    series.forEach((s, i) => {
      const cls = "series" + (i % 4);
      const points = s.points.slice().sort((a, b) => a.t - b.t);
      const d = points.map((p, j) => (j ? "L" : "M") + x(p.t).toFixed(1) + " " + y(p.v).toFixed(1)).join(" ");
      el("path", { d, class: "line " + cls }, svg);
      s.points.forEach(p => el("circle", { cx: x(p.t), cy: y(p.v), r: 3.5, class: cls }, svg));
      const lx = left + i * 210;
      el("rect", { x: lx, y: height - 16, width: 10, height: 10, class: cls }, svg);
      text(svg, lx + 14, height - 7, short(s.name, 30), "legend");
    });
    return svg;
  }

  const MODELS = { 0: "Orion-14B-Chat", 1: "Qwen1.5-7B-Chat" };
  const MODEL_KEYS = { 0: "orionstar", 1: "qianwen" };
  function modelName(m) { return MODELS[m] || "model " + m; }
  function modelKey(m) { return MODEL_KEYS[m] || String(m); }

  function cell(row, content, cls) {
    const td = document.createElement("td");
    if (content instanceof Node) td.appendChild(content); else td.textContent = content;
    if (cls) td.className = cls;
    // A name cut to the column keeps its whole text as the tooltip.
    if (cls && /\bdevice\b/.test(cls) && !(content instanceof Node)) td.title = content;
    row.appendChild(td);
    return td;
  }

  return { bars, histogram, timeline, modelName, modelKey, cell };
})();
