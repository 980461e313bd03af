// What the browser tests in Chromium share: the site and the native program
// beside it, one headless Chromium and one server a test file (started
// before its tests, gone after them), pages that record what goes wrong on
// them, the waits for the show, keys with modifiers, and the native
// program's frame logs as the reference.
//
// Each test file runs in a process of its own (node --test); the bindings
// exported with `let` are filled in by useChromium's before hook.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveSite } from "./browser.mjs";

export const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "../..");
// ZAX_WEB_SITE: another copy of the site.
export const site = path.resolve(process.env.ZAX_WEB_SITE || path.join(root, "build-web", "site"));
export const nativeProgram = path.join(root, "build", "zaxamator");
export const nativeData = path.join(root, "build", "data");
export const closingLine = "Vorn supplied you with approximatively 2.3 effects";

export let server, baseUrl, browser, scratch;

// The site as any static web server serves it (with `nativeShots`, the
// native program's screenshots under /native/ too, for the page to decode),
// and Chromium with its profile in a scratch folder of `name`.
export function useChromium(name, { nativeShots = false } = {}) {
  before(async () => {
    scratch = mkdtempSync(path.join(tmpdir(), `zax-${name}-`));
    ({ server, baseUrl } = await serveSite(site, nativeShots ? { "/native/": scratch } : {}));
    browser = await launchChromium(path.join(scratch, "profile"));
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) server.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });
}

export const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
export const phoneSideways = { ...phone, width: 844, height: 390, isLandscape: true };
export const desktop = { width: 1280, height: 800 };
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page of the site that records every console error, uncaught exception
// and failed request; `prepare` runs on the page before it loads (a slow
// network, a browser without ...).
export async function openPage(query, viewport = { width: 960, height: 720 }, prepare = null) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.errors = [];
  page.on("console", (message) => { if (message.type() === "error") page.errors.push(message.text()); });
  page.on("pageerror", (error) => page.errors.push(String(error)));
  page.on("requestfailed", (request) => page.errors.push("failed: " + request.url()));
  if (prepare) await prepare(page);
  await page.goto(baseUrl + query);
  return page;
}

// A page at any address (in `context`: a browser context of its own gives a
// first visit) that records console errors, uncaught exceptions and every
// refusal of the security policy.
export async function openPolicyPage(address, viewport = desktop, context = browser, bypassPolicy = false) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  if (bypassPolicy) await page.setBypassCSP(true);
  page.errors = [];
  page.on("console", (message) => { if (message.type() === "error") page.errors.push(message.text()); });
  page.on("pageerror", (error) => page.errors.push(String(error)));
  await page.evaluateOnNewDocument(() => {
    window.zaxViolations = [];
    document.addEventListener("securitypolicyviolation",
                              (e) => window.zaxViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(address);
  return page;
}

// ---- waiting for the show ----

export const screenText = (page) => page.evaluate(() => window.zaxamator.screenText());
export const waitForMenu = (page) =>
  page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { timeout: 60000 });
export const waitForEnd = (page, timeout) =>
  page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout, polling: 250 });
export const showPlaying = (page) => page.waitForFunction(
  () => window.zaxamator.shownTick() >= 0 && window.zaxamator.time() > 0 && !window.zaxamator.seeking(),
  { timeout: 120000 });
export const settled = (page) => page.waitForFunction(() => !window.zaxamator.seeking(), { timeout: 120000 });
export const controlsShown = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.getElementById("controls"));
  return style.visibility === "visible" && Number(style.opacity) > 0.9;
});

// A key with its modifiers ("Shift+Tab", "Alt+ArrowLeft").
export async function press(page, combo) {
  const keys = combo.split("+");
  for (const key of keys.slice(0, -1)) await page.keyboard.down(key);
  await page.keyboard.press(keys[keys.length - 1]);
  for (const key of keys.slice(0, -1).reverse()) await page.keyboard.up(key);
}

// A free port on the loopback interface.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// ---- the native program, the reference ----

// The native program, answering the menu with `key`; the show ends with 51.
export function runNative(args, cwd, key = "0") {
  const run = spawnSync(nativeProgram, args, { input: key, cwd, stdio: ["pipe", "ignore", "inherit"] });
  assert.equal(run.status, 51, `${nativeProgram} ${args.join(" ")} ended with ${run.status}`);
}

// The native program's frame log for the same run: key 0, simulated clock.
export function nativeFrameLog(keys, key) {
  const file = path.join(scratch, "native-frame-log.txt");
  const args = ["--headless", "--virtual-clock", "--data", nativeData, "--frame-log", file];
  if (keys) args.push("--keys", keys);
  runNative(args, scratch, key);
  return readFileSync(file, "utf8");
}

// The native program's frame log from show time `start` on (--start), to
// `end` if given (--end).
export function nativeLogFrom(start, end = null) {
  const file = path.join(scratch, "native-start-log.txt");
  const args = ["--headless", "--virtual-clock", "--data", nativeData, "--frame-log", file, "--start", start];
  if (end) args.push("--end", end);
  runNative(args, scratch);
  return readFileSync(file, "utf8");
}
export const logLines = (log) => log.trim().split("\n");

export function assertSameLog(actual, expected) {
  const a = actual.split("\n"), e = expected.split("\n");
  const first = e.findIndex((line, i) => a[i] !== line);
  assert.equal(first === -1 && a.length === e.length ? -1 : first, -1,
               `frame logs differ at line ${first + 1}: page "${a[first]}", native "${e[first]}" ` +
               `(${a.length} and ${e.length} lines)`);
}
