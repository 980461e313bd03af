// The show in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, on the site ./zax builds into build-web/site.  The native
// program of build/ is the reference: same frame log under the simulated
// clock, the same title picture in real time.
//
//   node tests/web/run.mjs        (./zax test runs it after the native tests)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveSite } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const site = path.join(root, "build-web", "site");
const nativeProgram = path.join(root, "build", "zaxamator");
const nativeData = path.join(root, "build", "data");
const closingLine = "Vorn supplied you with approximatively 2.3 effects";

let server, baseUrl, browser, scratch;
// The site as any static web server serves it, plus the native program's
// screenshots under /native/ for the page to decode.
before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "zax-web-"));
  ({ server, baseUrl } = await serveSite(site, { "/native/": scratch }));
  browser = await launchChromium(path.join(scratch, "profile"));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  rmSync(scratch, { recursive: true, force: true });
});

// A page that records every console error and uncaught exception.
async function openPage(query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 720 });
  page.errors = [];
  page.on("console", (message) => { if (message.type() === "error") page.errors.push(message.text()); });
  page.on("pageerror", (error) => page.errors.push(String(error)));
  page.on("requestfailed", (request) => page.errors.push("failed: " + request.url()));
  await page.goto(baseUrl + query);
  return page;
}

const screenText = (page) => page.evaluate(() => window.zaxamator.screenText());
const waitForMenu = (page) =>
  page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { timeout: 60000 });
const waitForEnd = (page, timeout) =>
  page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout, polling: 250 });

// The native program, answering the menu with `key`; the show ends with 51.
function runNative(args, cwd, key = "0") {
  const run = spawnSync(nativeProgram, args, { input: key, cwd, stdio: ["pipe", "ignore", "inherit"] });
  assert.equal(run.status, 51, `${nativeProgram} ${args.join(" ")} ended with ${run.status}`);
}

// The native program's frame log for the same run: key 0, simulated clock.
function nativeFrameLog(keys, key) {
  const file = path.join(scratch, "native-frame-log.txt");
  const args = ["--headless", "--virtual-clock", "--data", nativeData, "--frame-log", file];
  if (keys) args.push("--keys", keys);
  runNative(args, scratch, key);
  return readFileSync(file, "utf8");
}

function assertSameLog(actual, expected) {
  const a = actual.split("\n"), e = expected.split("\n");
  const first = e.findIndex((line, i) => a[i] !== line);
  assert.equal(first === -1 && a.length === e.length ? -1 : first, -1,
               `frame logs differ at line ${first + 1}: page "${a[first]}", native "${e[first]}" ` +
               `(${a.length} and ${e.length} lines)`);
}

test("the page loads without errors and shows the banner and the menu", async () => {
  const page = await openPage("");
  await waitForMenu(page);
  const text = await screenText(page);
  for (const line of ["Z.A.X ^ Zaxamator ^ initialisation", "Now choose your video mode:",
                      "     ---> 0 <---  320x200 (32 bit) Recommended If Available !!",
                      "     **** 4 ****  320x200 (8 bit) Simple Mode 13h (If The Others Fail)"])
    assert.ok(text.split("\n").includes(line), `missing "${line}" in:\n${text}`);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.equal(await page.$$eval("#screen .choice", (rows) => rows.length), 4);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a menu line clicked is the key: 4 plays the show in mode 13h, as natively", async () => {
  const page = await openPage("?virtual-clock&frame-log&keys=esc@300-");
  await waitForMenu(page);
  const choices = await page.$$("#screen .choice");
  assert.equal(choices.length, 4);
  await choices[3].click();
  await waitForEnd(page, 120000);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), nativeFrameLog("esc@300-", "4"));
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The address's settings go through the command line's parser: the page refuses
// what the command line refuses, with its message and status 2, and a
// repeated setting keeps its last value, as a repeated option does.
test("the page's endings: Esc at the menu, bad settings refused as on the command line", async () => {
  const refusals = [
    ["?key=9", /zaxamator: --key is 0, 1, 2, 4 or esc, not "9"/],
    ["?key=0abc", /zaxamator: --key is 0, 1, 2, 4 or esc, not "0abc"/],
    ["?key=", /zaxamator: option --key needs a value/],
    ["?virtual-clok", /zaxamator: unknown option "--virtual-clok"/],
    ["?capture=x.mp4", /zaxamator: option --capture is not available in the page/],
  ];
  // The settings the command line has too: the same message, word for word.
  for (const args of [["--keys=enter@3"], ["--keys="], ["--bios-tick=1"]]) {
    const native = spawnSync(nativeProgram, args, { input: "", encoding: "utf8" });
    assert.equal(native.status, 2, args.join(" "));
    const message = native.stderr.split("\n")[0];
    refusals.push(["?" + args[0].slice(2), new RegExp(message.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"))]);
  }
  const endings = [["?key=esc", 3, /User break!/], ["?key=0&key=esc", 3, /User break!/],
                   ...refusals.map(([query, text]) => [query, 2, text])];
  for (const [query, status, text] of endings) {
    const page = await openPage(query);
    await waitForEnd(page, 60000);
    assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), status, query);
    assert.match(await screenText(page), text, query);
    await page.close();
  }
});

test("deterministic mode: the whole show, frame for frame as the native program", async () => {
  const expected = nativeFrameLog();
  const page = await openPage("?virtual-clock&key=0&frame-log");
  const started = Date.now();
  await waitForEnd(page, 600000);
  const seconds = (Date.now() - started) / 1000;
  const lines = expected.trim().split("\n");
  const showSeconds = Number(lines[lines.length - 1].split(" ")[0]) / 140;
  console.log(`# whole show in ${seconds.toFixed(1)} s: ${(showSeconds / seconds).toFixed(1)}x real time`);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  assert.ok((await screenText(page)).includes(closingLine));
  assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), expected);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("real time: 0 starts the show with sound; the canvas shows the title", async () => {
  const page = await openPage("");
  await waitForMenu(page);
  await page.keyboard.press("0");
  await new Promise((resolve) => setTimeout(resolve, 3000));
  // The canvas and the tick of the frame on it, kept in the page as they are now.
  const shown = await page.evaluate(() => {
    const canvas = document.getElementById("canvas");
    window.capturedTitle = canvas.getContext("2d").getImageData(0, 0, 320, 200).data;
    return window.zaxamator.shownTick();
  });
  assert.ok(shown > 140, `the canvas shows the frame of tick ${shown}`);
  assert.equal(await page.evaluate(() => window.zaxamator.audioState()), "running");
  assert.ok(await page.evaluate(() => window.zaxamator.audioFramesScheduled()) > 44100);

  // The native program's pictures around that tick; the page's picture must
  // match one of them (it shows the last frame presented before its tick).
  const ticks = [];
  for (let t = shown - 4; t <= shown + 1; ++t) ticks.push(t);
  runNative(["--headless", "--virtual-clock", "--data", nativeData, "--shots", ticks.join(",")], scratch);
  const differences = await page.evaluate(async (tickList) => {
    const own = window.capturedTitle;
    const result = [];
    for (const t of tickList) {
      const picture = new Image();
      picture.src = `/native/shot-${t}.png`;
      await picture.decode();
      const scratchCanvas = document.createElement("canvas");
      scratchCanvas.width = 320;
      scratchCanvas.height = 200;
      const context = scratchCanvas.getContext("2d");
      context.drawImage(picture, 0, 0);
      const native = context.getImageData(0, 0, 320, 200).data;
      let sum = 0, lit = 0;
      for (let i = 0; i < own.length; i += 4) {
        for (let c = 0; c < 3; ++c) sum += Math.abs(own[i + c] - native[i + c]);
        if (native[i] + native[i + 1] + native[i + 2] > 0) ++lit;
      }
      result.push({ tick: t, meanDifference: sum / (320 * 200 * 3), lit });
    }
    return result;
  }, ticks);
  const best = differences.reduce((a, b) => (a.meanDifference <= b.meanDifference ? a : b));
  assert.ok(best.lit > 1000, `the native picture at tick ${best.tick} is nearly black`);
  assert.ok(best.meanDifference < 2, `the canvas differs from the native title: ${JSON.stringify(differences)}`);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("real time: Esc held runs through the show to the closing line", async () => {
  const page = await openPage("?key=0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 60000 });
  await page.keyboard.down("Escape");
  await waitForEnd(page, 120000);
  await page.keyboard.up("Escape");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  assert.ok((await screenText(page)).includes(closingLine));
  assert.deepEqual(page.errors, []);
  await page.close();
});
