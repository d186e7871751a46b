#include "status/StatusPage.h"

#include <QCryptographicHash>

namespace {

const char Script[] = R"JS(
"use strict";
function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
  if (text !== undefined) e.textContent = String(text);
  return e;
}
function table(id, heads, rows) {
  const t = document.getElementById(id);
  t.replaceChildren();
  const hr = el("tr");
  heads.forEach(h => hr.appendChild(el("th", {}, h)));
  t.appendChild(hr);
  rows.forEach(r => {
    // The row's colour says the link's state; the status cell keeps the window's colour.
    const tr = el("tr", {"class": "row state-" + r.state});
    r.cells.forEach(c => {
      const td = el("td", c.colour ? {"style": "color:" + c.colour} : {}, c.text);
      tr.appendChild(td);
    });
    t.appendChild(tr);
  });
}
function plot(id, points, key, scale, unit) {
  const svg = document.getElementById(id);
  const w = 600, h = 120;
  svg.replaceChildren();
  const ns = "http://www.w3.org/2000/svg";
  if (!points.length) {
    const empty = document.createElementNS(ns, "text");
    empty.setAttribute("x", String(w / 2));
    empty.setAttribute("y", String(h / 2));
    empty.setAttribute("text-anchor", "middle");
    empty.setAttribute("font-size", "14");
    empty.setAttribute("fill", "#606060");
    empty.textContent = "No data yet: a point is added every 10 s";
    svg.appendChild(empty);
    return;
  }
  const values = points.map(p => p[key] * scale);
  const max = Math.max(1e-9, ...values);
  const line = document.createElementNS(ns, "polyline");
  const step = points.length > 1 ? w / (points.length - 1) : w;
  line.setAttribute("points", values.map((v, i) => (i * step).toFixed(1) + "," + (h - v / max * (h - 10)).toFixed(1)).join(" "));
  line.setAttribute("fill", "none");
  line.setAttribute("stroke", "#0060c0");
  line.setAttribute("stroke-width", "2");
  svg.appendChild(line);
  const label = document.createElementNS(ns, "text");
  label.setAttribute("x", "4");
  label.setAttribute("y", "12");
  label.setAttribute("font-size", "11");
  label.textContent = "max " + max.toPrecision(3) + " " + unit;
  svg.appendChild(label);
}
function show(s) {
  document.getElementById("version").textContent = "ZENTHub " + s.version + ", started " + s.startTime + ", now " + s.time;
  // The headline names what does not work; "ready" only when nothing is amiss.
  const ready = document.getElementById("ready");
  const amiss = s.degraded.length ? s.degraded : (s.readiness.ok ? [] : s.readiness.reasons);
  ready.textContent = amiss.length ? amiss.join("; ") : "ready";
  ready.className = amiss.length ? "bad" : "ok";
  table("servers", ["Server link", "State", "Status", "Last update", "Socket", "Records", "Acks", "Losses"],
    s.serverLinks.map(l => ({state: l.linkState, cells: [{text: l.name, colour: l.nameColour}, {text: l.linkState},
      {text: l.status, colour: l.colour}, {text: l.lastUpdate}, {text: l.socketStateName}, {text: l.records},
      {text: l.acknowledgements}, {text: l.losses}]})));
  table("outputs", ["Output", "State", "Status", "Last update", "Socket", "Sent", "Failed"],
    s.outputs.map(o => ({state: o.linkState, cells: [{text: o.name, colour: o.nameColour}, {text: o.linkState},
      {text: o.status, colour: o.colour}, {text: o.lastUpdate}, {text: o.socketStateName}, {text: o.packetsSent},
      {text: o.sendFailures}]})));
  const fill = s.array.capacity ? s.array.waiting / s.array.capacity : 0;
  document.getElementById("fill").style.width = (fill * 100).toFixed(1) + "%";
  document.getElementById("array").textContent = s.array.waiting + " of " + s.array.capacity + " slots waiting, "
    + s.array.refused + " refused, " + s.array.releases + " released";
  const store = document.getElementById("store");
  store.textContent = (s.store.enabled ? "on" : "off") + ", " + s.store.state
    + (s.store.insertsHeld ? ", inserts held" : "") + ", " + s.store.packetsStored + " packets stored, "
    + s.store.packetsFailed + " failed";
  store.className = s.store.enabled && !s.store.connected ? "bad" : "";
  const email = document.getElementById("email");
  const failing = s.email.enabled && s.email.failingSince;
  email.textContent = (s.email.enabled ? "on" : "off") + ", " + s.email.state + ", "
    + s.email.waiting + " waiting (" + s.email.retrying + " for a retry), " + s.email.sent + " sent, "
    + s.email.lost + " lost" + (failing ? ", failing since " + s.email.failingSince : "");
  email.className = failing ? "bad" : "";
  const log = document.getElementById("system");
  log.replaceChildren();
  s.systemLines.slice().reverse().forEach(l => log.appendChild(el("li", {}, l.time + "  " + l.text)));
  plot("rate", s.history, "recordsPerSecond", 1, "records/s");
  plot("p99", s.history, "arrivalP99Seconds", 1000, "ms");
  document.getElementById("stale").textContent = "";
}
async function refresh() {
  try {
    const r = await fetch("/status", {cache: "no-store"});
    show(await r.json());
  } catch (e) {
    document.getElementById("stale").textContent = "The hub does not answer: " + e;
  }
}
refresh();
setInterval(refresh, 2000);
)JS";

const char Head[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ZENTHub status</title>
<style>
body { font-family: sans-serif; margin: 0.5em 1em; max-width: 1260px; color: #000; background: #fff; }
h1 { font-size: 1.3em; margin: 0.3em 0; }
h2 { font-size: 1.05em; margin: 0.8em 0 0.3em; }
.grid { display: grid; grid-template-columns: 1fr 1fr; gap: 0 1.5em; }
@media (max-width: 800px) { .grid { grid-template-columns: 1fr; } }
.grid > div { min-width: 0; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: 0.9em; }
th, td { border: 1px solid #c0c0c0; padding: 2px 5px; text-align: left; white-space: nowrap; }
th { background: #e8e8e8; }
.bar { background: #e8e8e8; height: 0.8em; width: 100%; border: 1px solid #c0c0c0; }
#fill { background: #008000; height: 100%; width: 0; }
.ok { color: #008000; } .bad { color: #ff0000; }
#ready { font-weight: bold; }
tr.state-connected, tr.state-listening { background: #e4f4e4; }
tr.state-trying { background: #fff3cc; }
tr.state-failed { background: #fbdcdc; }
tr.state-closed { background: #eeeeee; }
ul { font-family: monospace; font-size: 0.85em; padding-left: 1em; max-height: 20em; overflow-y: auto; white-space: pre-wrap; }
svg { width: 100%; height: 120px; border: 1px solid #c0c0c0; }
</style>
</head>
<body>
<h1>ZENTHub status</h1>
<div id="version"></div>
<div id="ready"></div>
<div id="stale" class="bad"></div>
<h2>Server links</h2><div class="scroll"><table id="servers"></table></div>
<h2>Outputs</h2><div class="scroll"><table id="outputs"></table></div>
<h2>Packets waiting in the array</h2><div class="bar"><div id="fill"></div></div><div id="array"></div>
<h2>SQL store</h2><div id="store"></div>
<h2>E-mail</h2><div id="email"></div>
<div class="grid">
<div><h2>Records per second (last hour)</h2><svg id="rate" viewBox="0 0 600 120" preserveAspectRatio="none"></svg></div>
<div><h2>Arrival handling p99 (last hour)</h2><svg id="p99" viewBox="0 0 600 120" preserveAspectRatio="none"></svg></div>
</div>
<h2>Recent System lines</h2><ul id="system"></ul>
<script>)HTML";

// The closing tag comes first, with nothing before it, so the element holds exactly Script. Script
// must not contain that tag itself, which would end the element early.
const char Tail[] = "</script>\n</body>\n</html>\n";

}

const QByteArray &StatusPage::html()
{
    // Head is wrapped because two char arrays cannot be added with +. The static is built at the
    // first call, and the returned reference stays valid while the program runs.
    static const QByteArray page = QByteArray(Head) + Script + Tail;
    return page;
}

const QByteArray &StatusPage::contentSecurityPolicy()
{
    static const QByteArray policy
        = "default-src 'none'; style-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; script-src 'sha256-"
        + QCryptographicHash::hash(QByteArray(Script), QCryptographicHash::Sha256).toBase64() + "'";
    return policy;
}
