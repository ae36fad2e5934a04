// The live page's server as any HTTP client meets it, through each program that
// serves one: what it refuses (no token, a wrong one, a Host header that does not name
// it, a GET that tries a change, a POST whose token is only in a cookie, anything but
// the page, its assets and its stream) and that a client that stops reading slows no
// step of the run.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import { spawnSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";

import { binDir, ensureEnded, kPatience, loopback, programs, readCsv, request, scratch, startServing } from "./live_support.mjs";

// The events of an event stream's text, as [name, data] pairs.
function events(text) {
  return text.slice(0, text.lastIndexOf("\n\n")).split("\n\n").filter((e) => e.startsWith("event: ")).map((e) => {
    const [name, data] = e.split("\n");
    return [name.slice(7), JSON.parse(data.slice(6))];
  });
}

// Reads a stream until `enough(events)` holds; resolves with the events.
function readStream(port, token, enough) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    let text = "";
    const timer = setTimeout(() => { socket.destroy(); reject(new Error("the stream did not go on:\n" + text)); },
                             kPatience);
    socket.on("connect", () => socket.write(`GET /events?token=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
    socket.on("data", (d) => {
      text += d;
      const body = text.indexOf("\r\n\r\n");
      if (body < 0) return;
      // The chunks' size lines out, the events' text stays.
      const seen = events(text.slice(body + 2).replace(/\r\n[0-9a-f]+\r\n/g, ""));
      if (enough(seen)) {
        clearTimeout(timer);
        socket.destroy();
        resolve(seen);
      }
    });
    socket.on("error", reject);
  });
}

const lastSteps = (seen) => seen.filter(([n]) => n === "status").map(([, s]) => s.steps).pop() ?? -1;

for (const program of programs) {
  describe(program.name + " --serve, over plain HTTP", () => {
    let dir, run;
    before(async () => {
      dir = scratch();
      run = await startServing(program.argv(loopback, path.join(dir, "run.csv"), path.join(dir, "ports.log"),
                                            ["--stop", "6"]));
    });
    after(async () => {
      if (run) await ensureEnded(run);
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    test("the URL printed is loopback, with a random token of 32 hexadecimal digits", () => {
      assert.match(run.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/);
      assert.equal(run.stderr.split(run.token).length, 2, "the token is printed once, in the URL");
    });

    test("the page with its token, by the address or as localhost; its cookie serves the assets", async () => {
      const host = `127.0.0.1:${run.port}`;
      for (const name of [host, `localhost:${run.port}`]) {
        const page = await request(run.port, { path: `/?token=${run.token}`, headers: { Host: name } });
        assert.equal(page.status, 200, name);
        assert.match(page.body, /<title>veltrane live<\/title>/);
      }
      const page = await request(run.port, { path: `/?token=${run.token}`, headers: { Host: host } });
      const cookie = page.headers["set-cookie"][0];
      assert.match(cookie, new RegExp(`^veltrane_token=${run.token}; Path=/; HttpOnly; SameSite=Strict$`));
      for (const asset of ["/page.js", "/page.css", "/uPlot.iife.min.js", "/uPlot.min.css"]) {
        const a = await request(run.port, { path: asset, headers: { Host: host, Cookie: cookie.split(";")[0] } });
        assert.equal(a.status, 200, asset);
        assert.ok(a.body.length > 100, asset);
      }
    });

    test("refused: no token, a wrong one, a Host header that does not name the server", async () => {
      const host = `127.0.0.1:${run.port}`;
      const wrong = run.token.replace(/^./, (c) => (c === "0" ? "1" : "0"));
      const cases = [
        { path: "/", headers: { Host: host } },
        { path: "/page.js", headers: { Host: host } },
        { path: "/events", headers: { Host: host } },
        { path: `/?token=${wrong}`, headers: { Host: host } },
        { path: "/", headers: { Host: host, Cookie: `veltrane_token=${wrong}` } },
        { path: `/?token=${run.token}`, headers: { Host: `rebound.example:${run.port}` } },
        { path: `/?token=${run.token}`, headers: { Host: `127.0.0.1:${run.port + 1}` } },
        { path: `/events?token=${run.token}`, headers: { Host: "127.0.0.1" } },
      ];
      for (const c of cases) {
        const a = await request(run.port, c);
        assert.equal(a.status, 403, JSON.stringify(c));
        assert.ok(!a.body.includes(run.token));
      }
    });

    test("a change only by POST with the token in its header; nothing else is served", async () => {
      const host = `127.0.0.1:${run.port}`;
      const change = JSON.stringify({ name: "wave.amplitude[0]", value: "4" });
      const tries = [
        [{ path: `/change?token=${run.token}&name=wave.amplitude%5B0%5D&value=4`, headers: { Host: host } }, 405],
        [{ path: `/stop?token=${run.token}`, headers: { Host: host } }, 405],
        [{ method: "POST", path: "/change", headers: { Host: host, Cookie: `veltrane_token=${run.token}` }, body: change }, 403],
        [{ method: "POST", path: `/change?token=${run.token}`, headers: { Host: host }, body: change }, 403],
        [{ method: "POST", path: "/stop", headers: { Host: host, Cookie: `veltrane_token=${run.token}` }, body: "{}" }, 403],
        [{ path: `/../../etc/passwd?token=${run.token}`, headers: { Host: host } }, 404],
        [{ path: `/run.csv?token=${run.token}`, headers: { Host: host } }, 404],
      ];
      for (const [q, status] of tries) assert.equal((await request(run.port, q)).status, status, JSON.stringify(q));
      // None of them changed the amplitude or stopped the run: a new stream shows the
      // model's value, and steps go on.
      const seen = await readStream(run.port, run.token, (s) => lastSteps(s) > 0);
      const model = seen.find(([n]) => n === "model")[1];
      assert.equal(model.parameters.find((p) => p.name === "wave.amplitude[0]").value, 2.5);
    });

    test("a page's change and a download meet in one vector: each shows on the other's side", { skip: !program.externalMode },
         async () => {
      const host = `127.0.0.1:${run.port}`;
      const post = (body) => request(run.port, { method: "POST", path: "/change", body: JSON.stringify(body),
                                                 headers: { Host: host, "X-Veltrane-Token": run.token } });
      const changed = JSON.parse((await post({ name: "wave.amplitude[0]", value: "4" })).body);
      assert.equal(changed.outcome, "applied");
      // Setting the model's own value back by download is a change, not "no change":
      // the target's vector knows of the page's edit.
      const targetPort = Number(run.stdout.split("\n")[0]);
      const ext = spawnSync(path.join(binDir, "veltrane"),
                            ["ext", loopback, "--port", String(targetPort), "--set", "wave.amplitude[0]=2.5"],
                            { encoding: "utf8", timeout: kPatience });
      assert.equal(ext.status, 0, ext.stderr);
      const log = readFileSync(path.join(dir, "tgtsim.log"), "utf8");
      const applied = /P_DOWNLOAD: applied at t=[0-9.]+ s \(step (\d+)\)/.exec(log);
      assert.ok(applied, log);
      // A page opened now shows the downloaded value, and every page was told of it.
      const seen = await readStream(run.port, run.token, (s) => s.some(([n]) => n === "model"));
      const model = seen.find(([n]) => n === "model")[1];
      assert.equal(model.parameters.find((p) => p.name === "wave.amplitude[0]").value, 2.5);
      run.downloadStep = Number(applied[1]);
      run.pageStep = changed.step;
    });

    test("a client that stops reading its stream slows no step: the run goes on to its stop time", async () => {
      // A stream whose reader reads nothing: the server's writes to it soon block.
      const stalled = net.connect(run.port, "127.0.0.1");
      stalled.on("connect", () => {
        stalled.write(`GET /events?token=${run.token} HTTP/1.1\r\nHost: 127.0.0.1:${run.port}\r\n\r\n`);
        stalled.pause();
      });
      stalled.on("error", () => {});  // the server drops it once its writes time out
      // Another client meanwhile sees the steps go on and misses nothing.
      const seen = await readStream(run.port, run.token, (s) => lastSteps(s) > 2000);
      assert.ok(seen.filter(([n]) => n === "samples").every(([, b]) => b.lost === 0));
      const end = await run.exited;
      stalled.destroy();
      assert.equal(end.code, 0, run.stderr);
      const { rows } = readCsv(path.join(dir, "run.csv"));
      assert.equal(rows.length, 6001);
      if (run.downloadStep) {
        // The page's amplitude held from its step to the download's.
        rows.forEach(([t, set], k) => {
          const amplitude = k >= run.pageStep && k < run.downloadStep ? 4 : 2.5;
          assert.ok(Math.abs(set - (2.5 + amplitude * Math.sin(2 * Math.PI * t))) < 1e-9, `row ${k}`);
        });
      }
    });
  });
}

describe("--serve refused before anything runs", () => {
  const cases = [
    [["veltrane", "sim", loopback, "--serve", "0.0.0.0:8765"], 1,
     "veltrane: --serve needs the address of one of this machine's interfaces, not 0.0.0.0: requests are answered " +
     "only when they name the address served\n"],
    [["veltrane", "sim", loopback, "--serve", "http"], 1,
     "veltrane: --serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not 'http'\n"],
    [["tgtsim", "--serve", "0"], 2, "tgtsim: --serve is for a run of a model: give it with --model\n"],
  ];
  for (const [argv, status, message] of cases) {
    test(argv.join(" "), () => {
      const r = spawnSync(path.join(binDir, argv[0]), argv.slice(1), { encoding: "utf8", timeout: kPatience });
      assert.equal(r.status, status);
      assert.ok(r.stderr.startsWith(message), r.stderr);
    });
  }
});
