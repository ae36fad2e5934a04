// The live page: one scope per logger, fed by the server's event stream, the step
// count, the overruns and the samples this page missed, the parameter table whose
// edits are POSTed as changes, and Stop. The view can pause; the model goes on.
"use strict";

const token = document.querySelector('meta[name="veltrane-token"]').content;
const $ = (id) => document.getElementById(id);

const state = {
  model: null,
  panels: [],        // one per logger
  latest: 0,         // the newest model time received
  paused: false,
  windowSeconds: 10,
  lost: 0,
  ended: false,
  dirty: false,
};
window.liveScope = state;

const kColours = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                  "#bcbd22", "#17becf"];
// While paused the data is kept, up to this many points a panel.
const kMostPoints = 2000000;

function formatTime(t) {
  return Number(t.toPrecision(12)).toString();
}

function makePanel(logger, index) {
  const box = document.createElement("div");
  box.className = "panel";
  const title = document.createElement("h2");
  title.textContent = logger.name + (logger.unit ? " (" + logger.unit + ")" : "") +
    (logger.called ? ": at each call" : "");
  box.appendChild(title);
  const limits = document.createElement("div");
  limits.className = "limits";
  limits.innerHTML = '<label><input type="checkbox" class="auto" checked> autoscale</label> ' +
    '<label>min <input type="number" class="min" step="any" value="-1"></label> ' +
    '<label>max <input type="number" class="max" step="any" value="1"></label>';
  box.appendChild(limits);
  $("scopes").appendChild(box);

  const panel = { logger, index, x: [], ys: logger.columns.map(() => []), box, plot: null,
                  auto: limits.querySelector(".auto"), min: limits.querySelector(".min"),
                  max: limits.querySelector(".max") };
  const series = [{ label: "t (s)", value: (u, v) => v == null ? "" : formatTime(v) }];
  // Signals that lie on each other all stay in sight, as on the plot: each is drawn
  // narrower than the one before it, so the earlier one shows on both sides.
  const n = logger.columns.length;
  logger.columns.forEach((c, i) => {
    const width = n === 1 ? 1.5 : Math.max(1, 4.5 - 1.5 * i);
    const s = { label: c, stroke: kColours[i % kColours.length], width, dash: i >= 3 ? [6, 4] : undefined,
                value: (u, v) => v == null ? "" : Number(v.toPrecision(6)).toString() };
    if (logger.called) {
      // Event signals are points in time, not a line.
      s.paths = () => null;
      s.points = { show: true, size: 5, fill: kColours[i % kColours.length] };
    } else {
      s.points = { show: false };
    }
    series.push(s);
  });
  const opts = {
    width: Math.max(400, box.clientWidth || 760),
    height: 240,
    series,
    scales: {
      // The last window of the run; from t = 0 while the run is younger than a window.
      x: { time: false, range: () => {
        const hi = Math.max(state.latest, state.windowSeconds);
        return [hi - state.windowSeconds, hi];
      } },
      y: { range: (u, lo, hi) => {
        if (!panel.auto.checked) return [Number(panel.min.value), Number(panel.max.value)];
        if (lo == null || hi == null) return [-1, 1];
        return uPlot.rangeNum(lo, hi, 0.1, true);
      } },
    },
    axes: [{ label: "t (s)" }, { label: logger.unit || "" }],
    legend: { live: true },
  };
  panel.plot = new uPlot(opts, [panel.x, ...panel.ys], box);
  for (const input of [panel.auto, panel.min, panel.max])
    input.addEventListener("change", () => { state.dirty = true; });
  return panel;
}

function makeParameters(parameters) {
  const body = document.querySelector("#parameters tbody");
  body.textContent = "";
  for (const p of parameters) {
    const row = document.createElement("tr");
    row.dataset.name = p.name;
    const name = document.createElement("td");
    name.className = "name";
    name.textContent = p.name;
    if (p.title) {
      const title = document.createElement("span");
      title.className = "title";
      title.textContent = p.title;
      name.append(" ", title);
    }
    const cell = document.createElement("td");
    const input = document.createElement("input");
    input.type = "text";
    input.value = String(p.value);
    input.dataset.current = input.value;
    input.setAttribute("aria-label", p.name);
    cell.appendChild(input);
    const answer = document.createElement("td");
    answer.className = "answer";
    row.append(name, cell, answer);
    body.appendChild(row);
    input.addEventListener("change", () => submitChange(p.name, input, answer));
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") input.blur(); });
  }
}

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Veltrane-Token": token },
    body: JSON.stringify(body),
  });
  return response.json();
}

async function submitChange(name, input, answer) {
  const value = input.value.trim();
  answer.className = "answer";
  answer.textContent = "applying...";
  let a;
  try {
    a = await post("change", { name, value });
  } catch (e) {
    a = { outcome: "refused", message: "the run did not answer: " + e.message };
  }
  if (a.outcome === "applied") {
    input.dataset.current = String(a.value);
    answer.className = "answer applied";
    answer.textContent = "applied at t=" + formatTime(a.time) + " s (step " + a.step + ")";
  } else {
    input.value = input.dataset.current;
    answer.className = "answer refused";
    answer.textContent = a.message;
  }
}

// A change applied from any page.
function applied(p) {
  const row = document.querySelector('#parameters tr[data-name="' + CSS.escape(p.name) + '"]');
  if (!row) return;
  const input = row.querySelector("input");
  input.dataset.current = String(p.value);
  if (document.activeElement !== input) input.value = input.dataset.current;
}

function onModel(m) {
  if (state.model) return;  // a reconnection: the page keeps what it has
  state.model = m;
  $("model").textContent = m.name;
  document.title = m.name + ": veltrane live";
  state.panels = m.loggers.map(makePanel);
  makeParameters(m.parameters);
}

function onSamples(batch) {
  for (const row of batch.rows) {
    const panel = state.panels[row[0]];
    if (!panel) continue;
    const t = row[2];
    panel.x.push(t);
    for (let c = 0; c < panel.ys.length; c++) panel.ys[c].push(row[4 + c]);
    if (t > state.latest) state.latest = t;
  }
  state.lost = batch.lost;
  state.dirty = true;
}

function onStatus(s) {
  $("steps").textContent = "step " + s.steps;
  if (state.model) $("time").textContent = "t = " + formatTime(Math.max(s.steps - 1, 0) * state.model.step) + " s";
  $("overruns").textContent = "overruns " + s.overruns;
  state.lost = s.lost;
  $("lost").textContent = "missed " + s.lost + " samples";
}

// Drops what is older than the window (not while paused, up to a bound).
function trim(panel) {
  const keepFrom = state.latest - state.windowSeconds;
  let n = 0;
  if (!state.paused) {
    while (n < panel.x.length && panel.x[n] < keepFrom) n++;
  } else if (panel.x.length > kMostPoints) {
    n = panel.x.length - kMostPoints;
  }
  if (n > 0) {
    panel.x.splice(0, n);
    for (const y of panel.ys) y.splice(0, n);
  }
}

function draw() {
  if (state.dirty && !state.paused) {
    state.dirty = false;
    for (const panel of state.panels) {
      trim(panel);
      panel.plot.setData([panel.x, ...panel.ys]);
    }
  }
  requestAnimationFrame(draw);
}

function connect() {
  const events = new EventSource("events?token=" + encodeURIComponent(token));
  events.addEventListener("open", () => { if (!state.ended) $("state").textContent = "running"; });
  events.addEventListener("model", (e) => onModel(JSON.parse(e.data)));
  events.addEventListener("samples", (e) => onSamples(JSON.parse(e.data)));
  events.addEventListener("status", (e) => onStatus(JSON.parse(e.data)));
  events.addEventListener("param", (e) => applied(JSON.parse(e.data)));
  events.addEventListener("end", (e) => {
    const end = JSON.parse(e.data);
    state.ended = true;
    events.close();
    $("state").textContent = "ended after " + end.steps + " steps";
    $("state").className = "ended";
    $("stop").disabled = true;
  });
  events.addEventListener("error", () => { if (!state.ended) $("state").textContent = "reconnecting"; });
}

$("pause").addEventListener("click", () => {
  state.paused = !state.paused;
  $("pause").textContent = state.paused ? "Resume" : "Pause";
  state.dirty = true;
});
$("window").addEventListener("change", () => {
  const w = Number($("window").value);
  if (w > 0) state.windowSeconds = w;
  state.dirty = true;
});
$("stop").addEventListener("click", async () => {
  $("stop").disabled = true;
  $("state").textContent = "stopping";
  try {
    await post("stop", {});
  } catch (e) {
    $("state").textContent = "stop failed: " + e.message;
    $("stop").disabled = false;
  }
});
window.addEventListener("resize", () => {
  for (const panel of state.panels)
    panel.plot.setSize({ width: Math.max(400, panel.box.clientWidth), height: 240 });
});

connect();
requestAnimationFrame(draw);
