// 16 signals at 1 kHz for 60 s, from veltrane sim --serve to its page in headless
// Chromium: the samples the page lost (by step number), the latency from the moment a
// step recorded its samples to the moment the page received them (median and p99), and
// the server's CPU time per second of run (every thread of the process but the
// stepping one, read from /proc at the start and the end of the measured span).
//   node page_bench.mjs BIN_DIR SOURCE_DIR MODEL SECONDS
import { readFileSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";

const [binDir, sourceDir, model, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText);
process.env.VA_BIN_DIR = binDir;
process.env.VA_SOURCE_DIR = sourceDir;
const support = await import(path.join(sourceDir, "hostsim/live/tests/live_support.mjs"));

// The server's batch period: a sample waits up to this long before it is sent.
const kBatchMs = 20;
const kTicksPerSecond = 100;  // the kernel's clock ticks of /proc/PID/task/TID/stat

// CPU seconds of the process's threads other than its first (the stepping thread).
function serverCpu(pid) {
  let ticks = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    if (Number(tid) === pid) continue;
    const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    ticks += Number(fields[11]) + Number(fields[12]);  // utime, stime
  }
  return ticks / kTicksPerSecond;
}

const chromium = support.findChromium();
if (!chromium) {
  console.log("live page benchmark skipped: no Chromium (./setup installs it)");
  process.exit(0);
}
const browser = await support.launchBrowser(chromium);
const run = await support.startServing([path.join(binDir, "veltrane"), "sim", model, "--serve", "0", "--stop",
                                        String(seconds)]);
const page = await browser.newPage();
// Every samples event as it arrives: when, and each row's step and the wall time at
// which its step recorded it.
await page.evaluateOnNewDocument(() => {
  window.benchRows = [];
  const Native = window.EventSource;
  window.EventSource = function (url) {
    const source = new Native(url);
    source.addEventListener("samples", (e) => {
      const now = performance.timeOrigin + performance.now();
      for (const row of JSON.parse(e.data).rows) window.benchRows.push([row[1], row[3] === null ? null : now - row[3]]);
    });
    return source;
  };
});
await page.goto(run.url);
await page.waitForFunction(() => window.benchRows.length > 0, { timeout: support.kPatience });
const t0 = Date.now(), cpu0 = serverCpu(run.child.pid);
// Measured until two seconds before the run's end, while the process is surely running.
await new Promise((r) => setTimeout(r, (seconds - 4) * 1000));
const span = (Date.now() - t0) / 1000, cpu = serverCpu(run.child.pid) - cpu0;
const end = await run.exited;
await page.waitForFunction(() => /^ended/.test(document.querySelector("#state").textContent),
                           { timeout: support.kPatience });
const rows = await page.evaluate(() => window.benchRows);
const pageLost = await page.$eval("#lost", (e) => e.textContent);
await browser.close();
if (end.code !== 0) {
  console.error(run.stderr);
  process.exit(1);
}

let lost = 0;
for (let i = 1; i < rows.length; i++) lost += rows[i][0] - rows[i - 1][0] - 1;
// One record in 16 carries the wall clock of its step (SampleBuffer::kWallEvery).
const latencies = rows.map((r) => r[1]).filter((l) => l !== null).sort((a, b) => a - b);
const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
const median = at(0.5), p99 = at(0.99);
const share = cpu / span;
console.log(`16 signals at 1 kHz for ${seconds} s to headless Chromium: ${rows.length} samples received, ` +
            `lost ${lost} by step number (the page: "${pageLost}")`);
console.log(`latency from a step to the page: median ${median.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms ` +
            `over ${latencies.length} stamped samples (goal: median < 50 ms, p99 < 200 ms); the floor is the server's ${kBatchMs} ms batch period, ` +
            `half of it on average: median ${(median / (kBatchMs / 2)).toFixed(2)}x that`);
console.log(`server CPU: ${(cpu * 1000 / span).toFixed(1)} ms per second of run, ${(share * 100).toFixed(2)}% ` +
            `of one core (goal: < 5%)`);
console.log("the run: " + run.stderr.trim().split("\n").filter((l) => /realtime/.test(l)).join(""));
