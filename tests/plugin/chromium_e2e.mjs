// The add-on end to end in Debian's chromium: a page served on loopback, selections made by a
// double click and by script, the toolbar action triggered through the DevTools protocol, and
// the tests' build of the host TLBHO, whose scripted user presses Add. Checks the new rows, the
// page's plain text, and that about:blank adds nothing.
//   node chromium_e2e.mjs <program folder of the build> <the tests' TLBHO>
// Exits 77 (skipped) when chromium is not installed.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const SKIP = 77;
const binDir = path.resolve(process.argv[2] ?? "build/bin");
const scriptedHost = path.resolve(process.argv[3] ?? "build/tests/plugin/TLBHO_scripted");
const chromium = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));
if (!chromium) {
  console.log("SKIP: chromium is not installed (scripts/setup installs it)");
  process.exit(SKIP);
}

let browser = null;
let stderr = "";
// What the extension's service worker wrote to its console, or threw.
const workerConsole = [];
let workerSession = null;
let server = null;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "addon-e2e-"));
function removeWork() {
  try {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (e) {
    console.error("could not remove " + work + ": " + e.message);
  }
}
function cleanUp() {
  if (browser && browser.exitCode === null) browser.kill("SIGKILL");
  server?.close();
  removeWork();
}
// The whole run is bounded.
const deadline = setTimeout(() => {
  console.error("FAIL: the end-to-end run took longer than 90 s");
  cleanUp();
  process.exit(1);
}, 90_000);

const t0 = performance.now();
function fail(message) {
  console.error("FAIL: " + message + " after " + Math.round(performance.now() - t0) + " ms");
  console.error("the extension's console:\n" + workerConsole.join("\n"));
  console.error("chromium's standard error, with the host's:\n" + stderr);
  cleanUp();
  process.exit(1);
}

async function waitFor(what, test, ms = 20_000) {
  const end = performance.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (performance.now() > end) fail("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The extension's id in Chromium comes from the public key in its manifest.
function extensionId(manifestPath) {
  const key = JSON.parse(fs.readFileSync(manifestPath, "utf8")).key;
  const hash = createHash("sha256").update(Buffer.from(key, "base64")).digest("hex");
  return [...hash.slice(0, 32)].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join("");
}

// A program folder of its own: the host, and a stand-in main program that writes down its
// arguments. The database is made beside the host.
const prog = path.join(work, "prog");
const config = path.join(work, "config");
const home = path.join(work, "home");
for (const dir of [prog, config, home]) fs.mkdirSync(dir);
fs.copyFileSync(scriptedHost, path.join(prog, "TLBHO"));
fs.chmodSync(path.join(prog, "TLBHO"), 0o755);
fs.cpSync(path.join(binDir, "templates"), path.join(prog, "templates"), { recursive: true });
fs.writeFileSync(
  path.join(prog, "vantorel"),
  '#!/bin/sh\necho "$@" >> "$(dirname "$0")/started.txt"\n',
  { mode: 0o755 }
);
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: config,
  QT_QPA_PLATFORM: "offscreen",
};
const installed = execFileSync(path.join(prog, "TLBHO"), ["--install"], { env, encoding: "utf8" });
const userData = path.join(config, "chromium");
if (!fs.existsSync(path.join(userData, "NativeMessagingHosts", "vantorel.tlbho.json")))
  fail("TLBHO --install wrote no manifest for chromium:\n" + installed);
const extension = path.join(binDir, "extension");
const id = extensionId(path.join(extension, "manifest.json"));

function rows() {
  const db = path.join(prog, "db.mdb");
  if (!fs.existsSync(db)) return [];
  // The host may be writing the row at that moment: wait for its lock as the program does.
  const out = execFileSync(
    "sqlite3",
    ["-cmd", ".timeout 5000", "-json", db, "SELECT VLURL, VLfind FROM search ORDER BY VLid"],
    { encoding: "utf8" },
  );
  return out.trim() ? JSON.parse(out) : [];
}

// The page to watch, on loopback.
const page = "<!DOCTYPE html><html><body><p id='p'>Watch <b>this quokka</b> now</p></body></html>";
server = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  res.end(page);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const pageUrl = `http://127.0.0.1:${server.address().port}/news.html`;

// The browser, spoken to over its DevTools pipe (descriptors 3 and 4).
const flags = [
  "--headless",
  "--remote-debugging-pipe",
  "--enable-unsafe-extension-debugging",
  `--user-data-dir=${userData}`,
  `--load-extension=${extension}`,
  "--disable-features=DisableLoadExtensionCommandLineSwitch",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--no-default-browser-check",
  "--disable-gpu",
  "about:blank",
];
if (process.getuid?.() === 0) flags.unshift("--no-sandbox");
browser = spawn(chromium, flags, { env, stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
browser.stderr.on("data", (d) => (stderr += d));
browser.on("exit", (code) => {
  if (server) console.error("chromium ended with " + code + "\n" + stderr);
});

let nextCall = 1;
const calls = new Map();
let incoming = Buffer.alloc(0);
browser.stdio[4].on("data", (chunk) => {
  incoming = Buffer.concat([incoming, chunk]);
  for (let end; (end = incoming.indexOf(0)) >= 0; ) {
    const message = JSON.parse(incoming.subarray(0, end).toString("utf8"));
    incoming = incoming.subarray(end + 1);
    const call = calls.get(message.id);
    if (message.method) onEvent(message);
    else if (call) {
      calls.delete(message.id);
      message.error ? call.reject(new Error(JSON.stringify(message.error))) : call.resolve(message.result);
    }
  }
});
function onEvent({ method, params, sessionId }) {
  if (sessionId !== workerSession) return;
  const at = Math.round(performance.now() - t0) + " ms: ";
  if (method === "Runtime.consoleAPICalled")
    workerConsole.push(at + params.type + " " +
      params.args.map((a) => a.value ?? a.description ?? a.type).join(" "));
  else if (method === "Runtime.exceptionThrown")
    workerConsole.push(at + "exception " + JSON.stringify(params.exceptionDetails));
}
function send(method, params = {}, sessionId = undefined) {
  const id = nextCall++;
  browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  return new Promise((resolve, reject) => calls.set(id, { resolve, reject }));
}

async function targets() {
  return (await send("Target.getTargets")).targetInfos;
}

const tab = await waitFor("the first tab", async () =>
  (await targets()).find((t) => t.type === "page")
);
const worker = await waitFor(
  "the extension's service worker",
  async () => (await targets()).find((t) => t.url.startsWith(`chrome-extension://${id}/`)),
  15_000
);
// The worker has run its script, so its click listener is in place, before any click.
workerSession = (
  await send("Target.attachToTarget", { targetId: worker.targetId, flatten: true })
).sessionId;
await send("Runtime.enable", {}, workerSession);
await waitFor("the service worker's script", async () => {
  const r = await send(
    "Runtime.evaluate",
    { expression: "typeof ScheduleCurrentPage", returnByValue: true },
    workerSession
  );
  return r.result.value === "function";
});
const { sessionId } = await send("Target.attachToTarget", { targetId: tab.targetId, flatten: true });
async function evaluate(expression) {
  const r = await send("Runtime.evaluate", { expression, returnByValue: true }, sessionId);
  return r.result.value;
}
async function open(url) {
  await send("Page.navigate", { url }, sessionId);
  await waitFor("the page " + url, async () => {
    const state = await evaluate("location.href + ' ' + document.readyState");
    return state === url + " complete";
  });
}
// The action is triggered on the tab that holds the page.
const [tabTarget] = (await send("Target.getTargets", { filter: [{ type: "tab" }] })).targetInfos;
if (!tabTarget) fail("no tab target");
const click = () => send("Extensions.triggerAction", { id, targetId: tabTarget.targetId });

const step = (text) => console.log(`${Math.round(performance.now() - t0)} ms: ${text}`);
step("extension " + id + " loaded (" + worker.type + ")");

async function nthRow(n) {
  const all = await waitFor("row " + n, async () => {
    const r = rows();
    return r.length >= n ? r : null;
  }, 30_000);
  if (all.length !== n) fail(all.length + " rows where " + n + " were expected");
  return all[n - 1];
}

// A bold word chosen by a double click: the selection lies inside the <b> and keeps it.
await open(pageUrl);
const word = await evaluate(`(() => {
  const text = document.querySelector('b').firstChild;
  const range = document.createRange();
  range.setStart(text, text.data.indexOf('quokka') + 2);
  range.setEnd(text, text.data.indexOf('quokka') + 3);
  const r = range.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
})()`);
for (const [type, clickCount] of [
  ["mousePressed", 1],
  ["mouseReleased", 1],
  ["mousePressed", 2],
  ["mouseReleased", 2],
])
  await send("Input.dispatchMouseEvent", { ...word, type, clickCount, button: "left" }, sessionId);
const doubleClicked = await evaluate("getSelection().toString()");
if (doubleClicked !== "quokka") fail("the double click selected " + JSON.stringify(doubleClicked));
// One press of the button, as a user gives it. The first starts the host.
await click();
step("pressed");
const row = await nthRow(1);
if (row.VLURL !== pageUrl) fail("the row's address is " + row.VLURL);
if (row.VLfind !== "<b>quokka</b>") fail("the row's keyword is " + row.VLfind);
// The selection has become a text node of its own.
await waitFor("the selection as plain text", async () =>
  (await evaluate("document.querySelector('b').childNodes.length")) > 1
);
const started = await waitFor("the main program's start", async () =>
  fs.existsSync(path.join(prog, "started.txt")) && fs.readFileSync(path.join(prog, "started.txt"), "utf8")
);
if (started !== "/background\n") fail("the main program was started with " + started);
step("added: " + JSON.stringify(row));

// A selection of plain and bold text, ending after the <b>.
await evaluate(`{
  const p = document.getElementById('p');
  const range = document.createRange();
  range.setStart(p.firstChild, 0);
  range.setEndAfter(p.querySelector('b'));
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}`);
await click();
const mixed = await nthRow(2);
if (mixed.VLfind !== "Watch <b>this quokka</b>") fail("the row's keyword is " + mixed.VLfind);
await waitFor("the selection as plain text", async () =>
  (await evaluate("document.getElementById('p').innerHTML")) === "Watch this quokka now"
);
step("added: " + JSON.stringify(mixed));

// about:blank: the host says so and adds nothing.
const before = rows().length;
await open("about:blank");
await click();
await waitFor("the no-address message", async () =>
  stderr.includes("No URL Specified!: You must navigate to a valid URL before clicking on the quokkel.")
);
if (rows().length !== before) fail("about:blank added a row");
step("about:blank: message shown, nothing added");

clearTimeout(deadline);
const s = server;
server = null;
s.close();
// The browser (and with it the host) ends before its folders go.
const ended = new Promise((r) => browser.once("exit", r));
browser.kill("SIGTERM");
// The wait is bounded; its timer does not hold the test open once the browser has ended.
const stopped = await Promise.race([
  ended,
  new Promise((r) => setTimeout(() => r(false), 10_000).unref()),
]);
if (stopped === false) browser.kill("SIGKILL");
removeWork();
console.log("PASS");
