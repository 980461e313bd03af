// The page in the two other engines people watch it in: Firefox (Debian's
// firefox-esr, driven by puppeteer-core over WebDriver BiDi) and WebKit
// (WebKitGTK's MiniBrowser through webkit2gtk-driver, W3C WebDriver; the
// engine of Safari on every iPhone).  In each: a linked stretch
// (t= and end= in the address) under the simulated clock draws the very
// frames of the native program; the show in real time keeps to 140 ticks a
// second at most and moves on; a #t= link starts where it says; no error on
// the page.  Chromium's many tests are in the other files here (see ./zax's
// CHROMIUM_TESTS).
//
//   node tests/web/engines.mjs    (./zax test runs it under a private X server:
//                                  MiniBrowser is a GTK program)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { serveSite } from "./browser.mjs";
import { freePort, nativeData, nativeProgram, site } from "./harness.mjs";

// Every engine's errors the same way: the page served under /probe/ is the
// site's own with one script first in its head that keeps what the page
// reports (uncaught errors, rejected promises, console.error, files that
// failed to load) for the test to read.
const probeScript = `<script>
window.zaxErrors = [];
addEventListener("error", (e) => zaxErrors.push(e.message || "failed: " + (e.target && (e.target.src || e.target.href))), true);
addEventListener("unhandledrejection", (e) => zaxErrors.push("rejected: " + e.reason));
{ const error = console.error.bind(console);
  console.error = (...a) => { zaxErrors.push(a.join(" ")); error(...a); }; }
</script>`;

let scratch, server, baseUrl;
before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "zax-engines-"));
  const probe = path.join(scratch, "probe");
  mkdirSync(probe);
  // (Not the page's compressed twins: the server would send them for it.)
  for (const name of readdirSync(site))
    if (!name.startsWith("index.html")) symlinkSync(path.join(site, name), path.join(probe, name));
  const page = readFileSync(path.join(site, "index.html"), "utf8");
  assert.ok(page.includes("<head>"));
  writeFileSync(path.join(probe, "index.html"), page.replace("<head>", "<head>" + probeScript));
  ({ server, baseUrl } = await serveSite(site, { "/probe/": probe }));
});
after(() => {
  if (server) server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The native program's frame log of a stretch (the reference).
function nativeLog(start, end) {
  const file = path.join(scratch, `native-${start}-${end}.txt`);
  const run = spawnSync(nativeProgram, ["--headless", "--virtual-clock", "--data", nativeData,
                                        "--frame-log", file, "--start", start, "--end", end],
                        { input: "0", stdio: ["pipe", "ignore", "inherit"] });
  assert.equal(run.status, 51);
  return readFileSync(file, "utf8");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- the engines behind one small interface: open(address) gives a page
//      with run(function, ...args) (the function's source runs in the page),
//      waitFor(function, seconds, ...args), press(key) (a key by its
//      KeyboardEvent.key name, as the user's keyboard presses it) and
//      close() ----

async function waitUntil(check, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waited ${seconds} s for ${what}`);
    await sleep(100);
  }
}

async function firefox(profile) {
  const browser = await puppeteer.launch({
    browser: "firefox", executablePath: process.env.ZAX_FIREFOX || "/usr/bin/firefox-esr",
    headless: true, userDataDir: profile,
    extraPrefsFirefox: { "media.autoplay.default": 0, "media.volume_scale": "0.0",
                         "network.dns.disableIPv6": true },
  });
  return {
    name: "Firefox " + (await browser.version()),
    async open(address) {
      const page = await browser.newPage();
      await page.setViewport({ width: 960, height: 720 });
      await page.goto(address);
      return {
        run: (fn, ...args) => page.evaluate(fn, ...args),
        waitFor: (fn, seconds, ...args) => waitUntil(() => page.evaluate(fn, ...args), seconds, fn.toString()),
        press: (key) => page.keyboard.press(key),
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

function miniBrowser() {
  for (const dir of ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0"])
    if (existsSync(path.join(dir, "MiniBrowser"))) return path.join(dir, "MiniBrowser");
  return null;
}

async function webkit() {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "ignore", "inherit"] });
  const url = `http://127.0.0.1:${port}`;
  const call = async (method, where, body) => {
    const response = await fetch(url + where, {
      method, headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${where}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  await waitUntil(async () => {
    try { return (await call("GET", "/status")).ready; } catch { return false; }
  }, 60, "WebKitWebDriver to listen");
  const { sessionId, capabilities } = await call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {
      binary: miniBrowser(), args: ["--automation"] } } },
  });
  const session = `/session/${sessionId}`;
  // The function's source, called with the arguments, in the page; a
  // Promise it returns is waited for.
  const run = (fn, ...args) => call("POST", `${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
             Promise.resolve((${fn.toString()})(...Array.from(arguments).slice(0, -1)))
               .then(done, (e) => done({ zaxThrew: String(e) }));`,
    args,
  }).then((value) => {
    if (value && value.zaxThrew) throw new Error(value.zaxThrew);
    return value;
  });
  // WebDriver's code points for the keys the tests press.
  const webDriverKeys = { Tab: "\uE004" };
  const press = (key) => call("POST", `${session}/actions`, { actions: [{
    type: "key", id: "keyboard", actions: [{ type: "keyDown", value: webDriverKeys[key] || key },
                                          { type: "keyUp", value: webDriverKeys[key] || key }] }] });
  return {
    name: `WebKitGTK ${capabilities.browserVersion}`,
    async open(address) {
      await call("POST", `${session}/url`, { url: address });
      return {
        run,
        waitFor: (fn, seconds, ...args) => waitUntil(() => run(fn, ...args), seconds, fn.toString()),
        press,
        close: async () => {},
      };
    },
    async close() {
      await call("DELETE", session).catch(() => {});
      driver.kill();
    },
  };
}

// ---- the same checks in each engine ----

const engines = [
  ["firefox", () => existsSync(process.env.ZAX_FIREFOX || "/usr/bin/firefox-esr"), firefox],
  ["webkit", () => miniBrowser() !== null && spawnSync("which", ["WebKitWebDriver"]).status === 0, webkit],
];

for (const [key, installed, launch] of engines) {
  describe(key, { skip: installed() ? false : `${key} is not installed` }, () => {
    let engine;
    before(async () => { engine = await launch(path.join(scratch, `${key}-profile`)); });
    after(async () => { if (engine) await engine.close(); });

    test("a linked stretch under the simulated clock: every frame as the native program draws it", async () => {
      const page = await engine.open(baseUrl + "probe/index.html?virtual-clock&key=0&frame-log&t=1:10&end=1:20");
      await page.waitFor(() => window.zaxamator && window.zaxamator.exitStatus !== null, 600);
      const [status, log, errors] = await page.run(
        () => [window.zaxamator.exitStatus, window.zaxamator.frameLog(), window.zaxErrors]);
      assert.equal(status, 51);
      const want = nativeLog("1:10", "1:20").trim().split("\n"), got = log.trim().split("\n");
      const first = want.findIndex((line, i) => got[i] !== line);
      assert.equal(first === -1 && got.length === want.length ? -1 : first, -1,
                   `${engine.name}: frame logs differ at line ${first + 1}: page "${got[first]}", ` +
                   `native "${want[first]}" (${got.length} and ${want.length} lines)`);
      assert.deepEqual(errors, []);
      console.log(`# ${engine.name}: ${got.length} frames of 1:10-1:20 as the native program's`);
      await page.close();
    });

    test("real time: the show moves on, never ahead of the clock; a #t= link starts there", async () => {
      const page = await engine.open(baseUrl + "probe/index.html?key=0#t=0:30");
      // The first frame shown is the link's: 0:30, not the title.
      const first = await page.waitFor(
        () => window.zaxamator && window.zaxamator.shownTick() >= 0 && window.zaxamator.shownTick(), 120);
      assert.ok(first >= 30 * 140, `the first frame shown is of tick ${first}`);
      // Ticks over the page's own clock: a busy machine may fall behind
      // (frames are dropped), a sound show never runs ahead.
      const [tick0, ms0] = await page.run(() => [window.zaxamator.platformTick(), performance.now()]);
      await page.waitFor((t) => window.zaxamator.platformTick() > t + 140, 120, tick0);
      const [tick1, ms1] = await page.run(() => [window.zaxamator.platformTick(), performance.now()]);
      const rate = (tick1 - tick0) / ((ms1 - ms0) / 1000);
      console.log(`# ${engine.name}: ${rate.toFixed(1)} ticks a second in real time`);
      assert.ok(rate <= 140 * 1.05, `${rate} ticks a second: ahead of the clock`);
      assert.deepEqual(await page.run(() => window.zaxErrors), []);
      await page.close();
    });

    test("the keyboard: Tab reaches the show's controls, and the show plays on", async () => {
      const page = await engine.open(baseUrl + "probe/index.html?key=0");
      await page.waitFor(() => window.zaxamator && window.zaxamator.shownTick() >= 0, 120);
      const met = [];
      for (let i = 0; i < 30; ++i) {
        await page.press("Tab");
        met.push(await page.run(() => document.activeElement.id || document.activeElement.tagName));
      }
      for (const id of ["timeline", "play-pause", "copy-link", "mute", "look", "escape", "keys-button"])
        assert.ok(met.includes(id), `${engine.name}: Tab never reached ${id}: ${met}`);
      assert.equal(await page.run(() => window.zaxamator.exitStatus), null);
      assert.deepEqual(await page.run(() => window.zaxErrors), []);
      console.log(`# ${engine.name}: Tab met ${new Set(met).size} controls`);
      await page.close();
    });
  });
}
