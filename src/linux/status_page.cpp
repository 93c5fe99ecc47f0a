#include "linux/status_page.h"

// The script only reads: it has no form, no button and nothing that sends to the station
// but the GET of /events.
const char status_page_html[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Lonvar remote site</title>
<style nonce="@NONCE@">
  body { font-family: system-ui, sans-serif; margin: 0; background: #f3f4f6; color: #111827; }
  header { background: #1f2937; color: #f9fafb; padding: 12px 20px; display: flex; justify-content: space-between; align-items: center; }
  header h1 { font-size: 20px; margin: 0; font-weight: 600; }
  #live { font-size: 14px; padding: 3px 10px; border-radius: 10px; background: #374151; }
  #live.on { background: #065f46; }
  main { padding: 16px 20px; display: grid; grid-template-columns: repeat(auto-fit, minmax(420px, 1fr)); gap: 16px; }
  section { background: #fff; border-radius: 8px; padding: 14px 16px; box-shadow: 0 1px 3px rgba(0,0,0,.12); }
  section.wide { grid-column: 1 / -1; }
  h2 { font-size: 15px; margin: 0 0 10px; color: #374151; text-transform: uppercase; letter-spacing: .05em; }
  dl { display: grid; grid-template-columns: max-content 1fr; gap: 6px 16px; margin: 0; }
  dt { color: #6b7280; }
  dd { margin: 0; font-variant-numeric: tabular-nums; font-weight: 600; }
  .badge { display: inline-block; min-width: 3.5em; text-align: center; padding: 1px 8px; border-radius: 6px; background: #e5e7eb; }
  .badge.hot { background: #dc2626; color: #fff; }
  .badge.good { background: #059669; color: #fff; }
  canvas { width: 100%; height: 200px; display: block; }
  .legend { font-size: 13px; color: #4b5563; margin-top: 4px; }
  .p50 { color: #2563eb; } .p99 { color: #d97706; }
  table { border-collapse: collapse; width: 100%; table-layout: fixed; font-size: 14px; font-variant-numeric: tabular-nums; }
  col.when { width: 21%; } col.where { width: 13%; }
  td { overflow-wrap: anywhere; }
  th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #e5e7eb; }
  th { color: #6b7280; font-weight: 600; }
  .empty { color: #6b7280; font-style: italic; }
</style>
</head>
<body>
<header><h1>Lonvar remote site</h1><span id="live">connecting to the station&hellip;</span></header>
<main>
<section>
  <h2>Keyer</h2>
  <dl>
    <dt>Online</dt><dd id="keyer-online">-</dd>
    <dt>Version</dt><dd id="keyer-version">-</dd>
    <dt>Key</dt><dd><span id="key" class="badge">-</span></dd>
    <dt>PTT</dt><dd><span id="ptt" class="badge">-</span></dd>
    <dt>Time-out</dt><dd id="tx-timeout">-</dd>
  </dl>
</section>
<section>
  <h2>Link</h2>
  <dl>
    <dt>State</dt><dd><span id="link-state" class="badge">-</span></dd>
    <dt>Peer</dt><dd id="peer">-</dd>
    <dt>Operator</dt><dd id="operator">-</dd>
    <dt>Round trip</dt><dd id="rtt">-</dd>
    <dt>Jitter p50 / p99</dt><dd id="jitter">-</dd>
    <dt>Late changes</dt><dd id="late">-</dd>
    <dt>Playout delay</dt><dd id="delay">-</dd>
  </dl>
</section>
<section class="wide">
  <h2>Jitter, last 5 minutes</h2>
  <canvas id="jitter-plot" width="960" height="200"></canvas>
  <div class="legend"><span class="p50">&#9632; p50</span> &nbsp; <span class="p99">&#9632; p99</span> &nbsp; ms, newest at the right</div>
</section>
<section class="wide">
  <h2>Last 50 transmissions</h2>
  <table class="tx-head"><colgroup><col class="when"><col class="when"><col><col><col><col class="where"><col></colgroup>
    <tr><th>Start</th><th>End</th><th>Seconds</th><th>Cause</th><th>Operator</th><th>Address</th><th>Ended by</th></tr>
  </table>
  <table id="tx"><colgroup><col class="when"><col class="when"><col><col><col><col class="where"><col></colgroup><tbody></tbody></table>
  <p id="tx-none" class="empty">No transmission yet.</p>
</section>
</main>
<script nonce="@NONCE@">
"use strict";
const initial = @STATE@;
const history = @HISTORY@;
const spanMs = 300000;
const loaded = Date.now();
const samples = history.map(h => ({at: loaded - h[0] * 1000, p50: h[1], p99: h[2]}));
let last = initial;

function text(id, value) { document.getElementById(id).textContent = value; }
function ms(value) { return value === null ? "-" : value.toFixed(1) + " ms"; }
function badge(id, value, hot, good) {
  const el = document.getElementById(id);
  el.textContent = value;
  el.classList.toggle("hot", hot);
  el.classList.toggle("good", good);
}

function show(s) {
  last = s;
  text("keyer-online", s.keyer.online ? "yes" : "no");
  text("keyer-version", s.keyer.online ? String(s.keyer.version) : "-");
  badge("key", s.keyer.key_down ? "down" : "up", s.keyer.key_down, false);
  badge("ptt", s.keyer.ptt ? "on" : "off", s.keyer.ptt, false);
  text("tx-timeout", s.tx_timeout_s > 0 ? s.tx_timeout_s + " s" : "none");
  badge("link-state", s.link.state, false, s.link.state === "connected");
  text("peer", s.link.peer === null ? "-" : s.link.peer);
  text("operator", s.link.operator === null ? "-" : s.link.operator);
  text("rtt", ms(s.link.rtt_ms));
  text("jitter", s.link.jitter_p50_ms === null ? "-" : s.link.jitter_p50_ms.toFixed(1) + " / " + s.link.jitter_p99_ms.toFixed(1) + " ms");
  text("late", String(s.link.late));
  text("delay", ms(s.link.delay_ms));
  const body = document.querySelector("#tx tbody");
  body.replaceChildren();
  for (const t of s.tx.slice().reverse()) {
    const row = body.insertRow();
    for (const v of [t.start, t.end, t.seconds.toFixed(1), t.cause, t.operator, t.address, t.ended_by])
      row.insertCell().textContent = v;
  }
  document.getElementById("tx-none").hidden = s.tx.length > 0;
}

function sample() {
  const now = Date.now();
  if (last.link.jitter_p50_ms !== null)
    samples.push({at: now, p50: last.link.jitter_p50_ms, p99: last.link.jitter_p99_ms});
  while (samples.length > 0 && samples[0].at < now - spanMs) samples.shift();
  plot(now);
}

function plot(now) {
  const canvas = document.getElementById("jitter-plot");
  const g = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, left = 44, bottom = 20;
  g.clearRect(0, 0, w, h);
  const top = Math.max(5, ...samples.map(p => p.p99)) * 1.15;
  g.font = "12px sans-serif";
  g.fillStyle = "#6b7280";
  g.strokeStyle = "#e5e7eb";
  for (let i = 0; i <= 4; ++i) {
    const y = (h - bottom) * (1 - i / 4);
    g.beginPath(); g.moveTo(left, y); g.lineTo(w, y); g.stroke();
    g.fillText((top * i / 4).toFixed(1), 2, Math.max(12, y + 4));
  }
  for (let m = 0; m <= 5; ++m)
    g.fillText(m === 0 ? "now" : "-" + m + " min", w - (w - left) * m / 5 - (m === 0 ? 26 : 20), h - 4);
  const x = at => left + (w - left) * (1 - (now - at) / spanMs);
  const y = v => (h - bottom) * (1 - v / top);
  for (const [key, colour] of [["p50", "#2563eb"], ["p99", "#d97706"]]) {
    g.strokeStyle = colour;
    g.lineWidth = 2;
    g.beginPath();
    samples.forEach((p, i) => i === 0 ? g.moveTo(x(p.at), y(p[key])) : g.lineTo(x(p.at), y(p[key])));
    g.stroke();
  }
  if (samples.length === 0) { g.fillStyle = "#6b7280"; g.fillText("no link measured yet", left + 10, 20); }
}

show(initial);
plot(Date.now());
setInterval(sample, 1000);
const events = new EventSource("/events");
const live = document.getElementById("live");
events.onopen = () => { live.textContent = "live"; live.classList.add("on"); };
events.onerror = () => { live.textContent = "station not reached: trying again"; live.classList.remove("on"); };
events.onmessage = m => show(JSON.parse(m.data));
</script>
</body>
</html>
)PAGE";
