// The live page in a real browser (headless Chromium over the DevTools protocol),
// served by each program that runs a model with --serve: the scope fills with the
// running model's samples and the step count rises; an edit of wave.amplitude[0]
// changes the run's CSV from the step the page reports on; a refused value shows the
// block's message and changes nothing; Stop ends the run with the end calls made.
// The screenshot in the README (docs/scope.png) is taken here, when SCOPE_PNG names
// where to write it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";

import { ensureEnded, findChromium, kPatience, launchBrowser, loopback, programs, readCsv, scratch,
         startServing } from "./live_support.mjs";

const chromium = findChromium();
if (!chromium) {
  console.log("live page tests skipped: no Chromium on this machine (./setup installs Debian's chromium; " +
              "CHROMIUM=/path/to/chromium names another)");
  process.exit(77);
}

// The loopback model's sine, as the CSV's "set" column holds it.
const sine = (amplitude, t) => 2.5 + amplitude * Math.sin(2 * Math.PI * t);

for (const program of programs) {
  describe(program.name + " --serve", () => {
    let browser, dir, run, page;
    before(async () => {
      browser = await launchBrowser(chromium);
      dir = scratch();
      run = await startServing(program.argv(loopback, path.join(dir, "run.csv"), path.join(dir, "ports.log"),
                                            ["--stop", "120"]));
      page = await browser.newPage();
      page.setDefaultTimeout(kPatience);
      await page.setViewport({ width: 1280, height: 560 });
      await page.goto(run.url);
    });
    after(async () => {
      if (browser) await browser.close();
      if (run) await ensureEnded(run);
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    test("the page shows the running model: the scope holds its samples, the step count rises", async () => {
      await page.waitForFunction(() => liveScope.panels.length === 1 && liveScope.panels[0].plot.data[0].length > 100);
      assert.equal(await page.$eval("#model", (e) => e.textContent), "loopback");
      const legend = await page.$$eval(".panel .u-legend .u-series .u-label", (l) => l.map((e) => e.textContent));
      assert.deepEqual(legend.slice(1), ["set (V)", "read back (V)"]);
      assert.match(await page.$eval(".panel h2", (e) => e.textContent), /^scope \(V\)/);
      // The chart's samples are the loopback sine of the times they carry.
      const [times, set] = await page.evaluate(() => [liveScope.panels[0].plot.data[0], liveScope.panels[0].plot.data[1]]);
      for (let i = 0; i < times.length; i++) assert.ok(Math.abs(set[i] - sine(2.5, times[i])) < 1e-9, `sample ${i}`);
      const stepsNow = async () => Number(/^step (\d+)$/.exec(await page.$eval("#steps", (e) => e.textContent))[1]);
      const first = await stepsNow();
      await page.waitForFunction((n) => Number(document.querySelector("#steps").textContent.slice(5)) > n + 50, {}, first);
      assert.match(await page.$eval("#overruns", (e) => e.textContent), /^overruns \d+$/);
      assert.equal(await page.$eval("#lost", (e) => e.textContent), "missed 0 samples");
    });

    test("each parameter is named as veltrane ext --list names it, with what it is", async () => {
      const names = await page.$$eval("#parameters td.name", (cells) => cells.map((c) => c.textContent));
      assert.ok(names.includes("wave.amplitude[0] the peak value"), names.join("\n"));
      assert.ok(names.includes("adc.3[0] HW Gain"), names.join("\n"));
    });

    test("an edit of wave.amplitude[0] holds from the step the page reports, in every row from it on", async () => {
      const input = await page.$('#parameters tr[data-name="wave.amplitude[0]"] input');
      await input.click({ clickCount: 3 });
      await input.type("1");
      await input.press("Enter");
      const answer = '#parameters tr[data-name="wave.amplitude[0]"] td.answer';
      await page.waitForFunction((s) => /^applied at/.test(document.querySelector(s).textContent), {}, answer);
      const text = await page.$eval(answer, (e) => e.textContent);
      const m = /^applied at t=([0-9.e-]+) s \(step (\d+)\)$/.exec(text);
      assert.ok(m, text);
      run.amplitudeStep = Number(m[2]);
      // The scope shows the new amplitude once the step is drawn.
      await page.waitForFunction((k) => liveScope.latest > k * 0.001 + 0.2, {}, run.amplitudeStep);
    });

    test("a refused value shows the block's message beside its field and changes nothing", async () => {
      const row = '#parameters tr[data-name="adc.3[0]"]';
      const input = await page.$(row + " input");
      await input.click({ clickCount: 3 });
      await input.type("7");
      await input.press("Enter");
      await page.waitForFunction((s) => document.querySelector(s + " td.answer.refused") !== null, {}, row);
      assert.equal(await page.$eval(row + " td.answer", (e) => e.textContent),
                   "block 'adc' (pbvi): The specified hardware gain is not supported.");
      assert.equal(await page.$eval(row + " input", (e) => e.value), "1");
    });

    test("Stop ends the run as its stop signal does, with the end calls made", async () => {
      // docs/scope.png: the page as a user sees it, taken before it stops.
      if (process.env.SCOPE_PNG && program.name === "veltrane sim") {
        await page.waitForFunction(() => liveScope.latest > 4);
        await page.screenshot({ path: process.env.SCOPE_PNG });
      }
      await page.click("#stop");
      const end = await run.exited;
      assert.equal(end.code, program.stopStatus, run.stderr);
      await page.waitForFunction(() => /^ended after \d+ steps$/.test(document.querySelector("#state").textContent));
      const steps = Number(/ended after (\d+) steps/.exec(await page.$eval("#state", (e) => e.textContent))[1]);

      // The CSV holds every step up to the last, the old sine before the applied step
      // and the new one from it on; the read-back never saw a gain other than 1.
      const { header, rows } = readCsv(path.join(dir, "run.csv"));
      assert.deepEqual(header, ["time", "set (V)", "read back (V)"]);
      assert.equal(rows.length, steps);
      assert.ok(run.amplitudeStep > 0 && run.amplitudeStep < steps);
      rows.forEach(([t, set, readBack], k) => {
        assert.equal(t, Number((k * 0.001).toPrecision(15)), `row ${k}`);
        const amplitude = k < run.amplitudeStep ? 2.5 : 1;
        assert.ok(Math.abs(set - sine(amplitude, t)) < 1e-9, `row ${k}: ${set} is not the sine of amplitude ${amplitude}`);
        assert.ok(Math.abs(readBack - set) <= 5 / 4096, `row ${k}: read back ${readBack} for ${set}`);
      });
      // The analog output's end call wrote its final value (code 0) last.
      const ports = readFileSync(path.join(dir, "ports.log"), "utf8").trim().split("\n").slice(-2);
      assert.match(ports[0], / 0x304 w 0x00$/);
      assert.match(ports[1], / 0x305 w 0x00$/);
    });
  });
}

// Loggers inside called subsystems log at each call: their scopes draw points.
describe("veltrane sim --serve of a model with event signals", () => {
  let browser, dir, run, page;
  before(async () => {
    browser = await launchBrowser(chromium);
    dir = scratch();
    run = await startServing(programs[0].argv(path.join(path.dirname(loopback), "tasks.json"),
                                              path.join(dir, "run.csv"), path.join(dir, "ports.log"),
                                              ["--stop", "120"]));
    page = await browser.newPage();
    page.setDefaultTimeout(kPatience);
    await page.goto(run.url);
  });
  after(async () => {
    if (browser) await browser.close();
    if (run) await ensureEnded(run);
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("an event signal's scope draws its calls as points, not joined, at the times of the calls", async () => {
    await page.waitForFunction(() => liveScope.panels.length === 3 &&
                               liveScope.panels.every((p) => p.plot.data[0].length > 20));
    const panels = await page.evaluate(() => liveScope.panels.map((p) => ({
      title: p.box.querySelector("h2").textContent,
      called: p.logger.called,
      points: Boolean(typeof p.plot.series[1].points.show === "function" ? p.plot.series[1].points.show(p.plot, 1)
                                                                          : p.plot.series[1].points.show),
      joined: p.plot.series[1].paths(p.plot, 1, 0, p.plot.data[0].length - 1) !== null,
      times: p.plot.data[0],
    })));
    assert.deepEqual(panels.map((p) => [p.title, p.called, p.points, p.joined]), [
      ["scope (V)", false, false, true],
      ["handled3 (irq number): at each call", true, true, false],
      ["handled5 (irq number): at each call", true, true, false],
    ]);
    // irq 3 is requested for one step every 5 ms from 2 ms on, irq 5 every 10 ms.
    const onGrid = (t, period) => Math.abs(((t - 0.002) / period) - Math.round((t - 0.002) / period)) < 1e-6;
    assert.ok(panels[1].times.every((t) => onGrid(t, 0.005)), panels[1].times.slice(0, 5).join(" "));
    assert.ok(panels[2].times.every((t) => onGrid(t, 0.01)), panels[2].times.slice(0, 5).join(" "));
    await page.click("#stop");
    assert.equal((await run.exited).code, 130);
  });
});
