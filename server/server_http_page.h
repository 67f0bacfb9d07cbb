// The live-timing page: plain HTML, CSS and JavaScript served by the race
// server itself, nothing fetched from anywhere else. It reads /live.json
// four times a second and redraws the standings and the map's dots.
#pragma once

// The page fetches live.json every 250 ms with caching off, and each answer rebuilds the whole
// table and every map dot. u and v from 0 to 1 become coordinates 0 to 100 in a viewBox stretched
// over the 420-pixel map, so u 0.5 puts a dot at 50. Times arrive in seconds: 83.5 shows as
// "1:23.500" and 9.25 as "9.250". Position 1 gets no gap and a yellow dot. Every text is set
// through textContent. After four failed fetches in a row the header warns that the server is not
// answering, and the next success clears the warning.
static const char k_live_page[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Live timing</title>
<style>
  body { margin: 0; font: 15px/1.4 system-ui, sans-serif; background: #14171c; color: #e8e8e8; }
  header { padding: 10px 16px; background: #1f6f3a; display: flex; gap: 24px; align-items: baseline; flex-wrap: wrap; }
  header h1 { margin: 0; font-size: 20px; }
  main { display: flex; gap: 16px; padding: 16px; flex-wrap: wrap; align-items: flex-start; }
  table { border-collapse: collapse; min-width: 560px; flex: 1; }
  th, td { padding: 4px 10px; text-align: left; border-bottom: 1px solid #2c313a; }
  th { color: #9aa3ad; font-weight: 600; }
  td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
  tr.finished td:first-child { color: #7fdc8f; }
  #map { position: relative; width: 420px; height: 420px; background: #222a22 center / 100% 100% no-repeat; border: 1px solid #2c313a; }
  #map svg { position: absolute; inset: 0; width: 100%; height: 100%; }
  #map text { font-size: 3px; fill: #fff; }
  #stale { color: #f2b84b; }
</style>
</head>
<body>
<header><h1 id="server">Live timing</h1><span id="race"></span><span id="clock"></span><span id="stale"></span></header>
<main>
  <table>
    <thead><tr><th>Pos</th><th>No.</th><th>Name</th><th>Bike</th><th class="num">Laps</th>
      <th class="num">Gap</th><th class="num">Last lap</th><th class="num">Best lap</th></tr></thead>
    <tbody id="standings"></tbody>
  </table>
  <div id="map"><svg id="dots" viewBox="0 0 100 100" preserveAspectRatio="none"></svg></div>
</main>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const time = (s) => {
  if (s === null || s === undefined) return "";
  const m = Math.floor(s / 60), r = s - 60 * m;
  return (m > 0 ? m + ":" + (r < 10 ? "0" : "") : "") + r.toFixed(3);
};
const cell = (tr, text, cls) => {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
};
$("map").style.backgroundImage = "url(map.png)";
let failures = 0;
async function refresh() {
  try {
    const r = await fetch("live.json", { cache: "no-store" });
    const live = await r.json();
    failures = 0;
    $("stale").textContent = "";
    $("server").textContent = live.server;
    $("race").textContent = live.track + " \u2014 race " + live.race + ", " + live.state;
    $("clock").textContent = live.state === "racing" ? time(Math.max(0, live.seconds)) : "";
    const body = $("standings");
    body.replaceChildren();
    for (const rider of live.riders) {
      const tr = document.createElement("tr");
      if (rider.finished) tr.className = "finished";
      cell(tr, rider.finished ? rider.position + " \u2691" : rider.position);
      cell(tr, rider.number);
      cell(tr, rider.name);
      cell(tr, rider.bike);
      cell(tr, rider.laps, "num");
      cell(tr, rider.position === 1 ? "" : (rider.gap === null ? "" : "+" + time(rider.gap)), "num");
      cell(tr, time(rider.last_lap), "num");
      cell(tr, time(rider.best_lap), "num");
      body.appendChild(tr);
    }
    const svg = $("dots");
    svg.replaceChildren();
    const ns = "http://www.w3.org/2000/svg";
    for (const rider of live.riders) {
      if (rider.u === null) continue;
      const c = document.createElementNS(ns, "circle");
      c.setAttribute("cx", 100 * rider.u);
      c.setAttribute("cy", 100 * rider.v);
      c.setAttribute("r", 1.6);
      c.setAttribute("fill", rider.position === 1 ? "#ffd23f" : "#4fc3f7");
      c.setAttribute("stroke", "#000");
      c.setAttribute("stroke-width", 0.4);
      c.setAttribute("class", "rider");
      const t = document.createElementNS(ns, "text");
      t.setAttribute("x", 100 * rider.u + 2);
      t.setAttribute("y", 100 * rider.v + 1);
      t.textContent = rider.number;
      svg.appendChild(c);
      svg.appendChild(t);
    }
  } catch (e) {
    if (++failures > 3) $("stale").textContent = "(no answer from the server)";
  }
}
refresh();
setInterval(refresh, 250);
</script>
</body>
</html>
)PAGE";
