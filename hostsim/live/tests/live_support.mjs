// What the live page's tests share: the programs under test started with --serve,
// the page's URL read from their standard error, plain HTTP requests with any Host
// header, and headless Chromium driven over the DevTools protocol (puppeteer-core).
import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

export const binDir = process.env.VA_BIN_DIR;
export const sourceDir = process.env.VA_SOURCE_DIR;
if (!binDir || !sourceDir) throw new Error("VA_BIN_DIR and VA_SOURCE_DIR must name the build's bin folder and the source");
export const loopback = path.join(sourceDir, "examples", "loopback.json");

// Every wait of a test is bounded by this, against hanging, never to time anything.
export const kPatience = 60000;

// The programs that serve a live page, and how each is started on a model with its CSV
// and port log, and what its Stop exits with.
export const programs = [
  {
    name: "veltrane sim",
    argv: (model, csv, portLog, extra) =>
      [path.join(binDir, "veltrane"), "sim", model, "--serve", "0", "--log", csv, "--port-log", portLog, ...extra],
    stopStatus: 130,
  },
  {
    name: "tgtsim --model",
    argv: (model, csv, portLog, extra) =>
      [path.join(binDir, "tgtsim"), "--model", model, "--port", "0", "--print-port", "--serve", "0", "--csv", csv,
       "--port-log", portLog, "--log", path.join(path.dirname(csv), "tgtsim.log"), ...extra],
    stopStatus: 0,
    externalMode: true,  // serves downloads too; its port is the first line of its output
  },
];

export function scratch() {
  return mkdtempSync(path.join(os.tmpdir(), "live-test-"));
}

// Starts a program; resolves once it has printed the page's URL.
export function startServing(argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "pipe", "pipe"] });
    const run = { child, stderr: "", stdout: "", url: null, port: 0, token: "" };
    run.exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
    const timer = setTimeout(() => reject(new Error(argv.join(" ") + ": printed no URL:\n" + run.stderr)), kPatience);
    child.stdout.on("data", (d) => { run.stdout += d; });
    child.stderr.on("data", (d) => {
      run.stderr += d;
      const m = /live page: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/.exec(run.stderr);
      if (m && !run.url) {
        clearTimeout(timer);
        Object.assign(run, { url: m[1], port: Number(m[2]), token: m[3] });
        resolve(run);
      }
    });
    child.on("exit", () => { if (!run.url) reject(new Error(argv.join(" ") + " ended:\n" + run.stderr)); });
  });
}

// Ends a program still running (a failed test), and waits for it.
export async function ensureEnded(run) {
  if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill("SIGKILL");
  return run.exited;
}

// One HTTP request; resolves with its status, headers and body.
export function request(port, { method = "GET", path: p = "/", headers = {}, body = null } = {}) {
  return new Promise((resolve, reject) => {
    const q = http.request({ host: "127.0.0.1", port, method, path: p, headers, agent: false }, (res) => {
      let text = "";
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    q.on("error", reject);
    q.setTimeout(kPatience, () => q.destroy(new Error("no answer to " + method + " " + p)));
    if (body !== null) q.write(body);
    q.end();
  });
}

// The CSV as rows of numbers (empty cells as null), with its header.
export function readCsv(file) {
  const lines = readFileSync(file, "utf8").trim().split("\n");
  const header = lines[0].split(",");
  const rows = lines.slice(1).map((l) => l.split(",").map((c) => (c === "" ? null : Number(c))));
  return { header, rows };
}

// The Chromium to drive: $CHROMIUM, else chromium on PATH; null when there is none.
export function findChromium() {
  const candidates = [];
  if (process.env.CHROMIUM) candidates.push(process.env.CHROMIUM);
  for (const dir of (process.env.PATH || "").split(":"))
    for (const name of ["chromium", "chromium-browser"]) candidates.push(path.join(dir, name));
  for (const c of candidates) {
    try {
      accessSync(c, constants.X_OK);
      return c;
    } catch {
      // not this one
    }
  }
  return null;
}

// Headless Chromium with a fresh profile. The flags keep it from reaching out to the
// network, which this machine's closed network answers badly; the sandbox is turned
// off only for root, under which Chromium will not start with it.
export async function launchBrowser(executablePath) {
  const require = createRequire(path.join(sourceDir, "hostsim", "live", "package.json"));
  const puppeteer = require("puppeteer-core");
  const profile = mkdtempSync(path.join(os.tmpdir(), "live-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir: profile,
                                          protocolTimeout: kPatience });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}
