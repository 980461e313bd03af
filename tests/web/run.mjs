// The show in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, on the site ./zax builds into build-web/site.  The native
// program of build/ is the reference: same frame log under the simulated
// clock, the same title picture in real time.
//
//   node tests/web/run.mjs        (./zax test runs it after the native tests)
//
// One file (over 400 lines): every test shares the one Chromium and the one
// server started before them, and the native reference runs.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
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

const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const phoneSideways = { ...phone, width: 844, height: 390, isLandscape: true };
const desktop = { width: 1280, height: 800 };
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page that records every console error and uncaught exception; `prepare`
// runs on the page before it loads (a slow network, a browser without ...).
async function openPage(query, viewport = { width: 960, height: 720 }, prepare = null) {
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

// Rectangles of the canvas and of every control shown, in CSS pixels.
const pictureAndControls = (page) => page.evaluate(() => {
  const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  const shown = (element) => getComputedStyle(element).visibility === "visible" && element.getClientRects().length > 0;
  return { picture: box(document.getElementById("canvas")),
           controls: [...document.querySelectorAll("#controls button, #timeline")].filter(shown).map(box) };
});
const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const controlsShown = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.getElementById("controls"));
  return style.visibility === "visible" && Number(style.opacity) > 0.9;
});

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

// The native program's frame log from show time `start` on (--start), to
// `end` if given (--end).
function nativeLogFrom(start, end = null) {
  const file = path.join(scratch, "native-start-log.txt");
  const args = ["--headless", "--virtual-clock", "--data", nativeData, "--frame-log", file, "--start", start];
  if (end) args.push("--end", end);
  runNative(args, scratch);
  return readFileSync(file, "utf8");
}
const logLines = (log) => log.trim().split("\n");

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
    ["?look=tv", /zaxamator: --look is sharp or crt, not "tv"/],
    // One rule for a start and an end given twice in the query.
    ["?t=1&t=2", /zaxamator: option --t given twice/],
    ["?end=1&end=2", /zaxamator: option --end given twice/],
  ];
  // The settings the command line has too: the same message, word for word
  // (t= is the page's --start: the same parser, the same refusals).
  for (const [args, query] of [[["--keys=enter@3"]], [["--keys="]], [["--bios-tick=1"]],
                               [["--start=1:99"], "?t=1:99"], [["--start=9:00"], "?key=0#t=9:00"],
                               [["--start=12x"], "?t=12x"]]) {
    const native = spawnSync(nativeProgram, args, { input: "", encoding: "utf8" });
    assert.equal(native.status, 2, args.join(" "));
    const message = native.stderr.split("\n")[0];
    // The page's console is 80 columns wide: a longer message wraps anywhere.
    const wrapped = [...message].map((c) => c.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\n?");
    refusals.push([query || "?" + args[0].slice(2), new RegExp(wrapped)]);
  }
  const endings = [["?key=esc", 3, /User break!/], ["?key=0&key=esc", 3, /User break!/],
                   ...refusals.map(([query, text]) => [query, 2, text])];
  for (const [query, status, text] of endings) {
    const page = await openPage(query);
    await waitForEnd(page, 60000);
    assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), status, query);
    assert.match(await screenText(page), text, query);
    // Leaving at the menu may start again; a refused setting would fail again.
    assert.equal(await page.$eval("#end", (e) => e.hidden ? "" : e.innerText.trim()),
                 status === 3 ? "Start again" : "", query);
    await page.close();
  }
});

test("deterministic mode: the whole show, frame for frame as the native program, and again after \"play again\"", async () => {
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
  // The end offers the show again: a fresh program, every frame the same.
  await page.waitForSelector("#play-again", { visible: true });
  await page.click("#play-again");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  await waitForEnd(page, 600000);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  assert.ok((await screenText(page)).includes(closingLine));
  assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), expected);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("t= in the address, in the query or after #, starts the show there, end= ends it: the native --start's and --end's frames", async () => {
  for (const [query, start, end] of [["?virtual-clock&key=0&frame-log&t=9000t", "9000t"],
                                     ["?virtual-clock&key=0&frame-log#t=2:58.5", "2:58.5"],
                                     ["?virtual-clock&key=0&frame-log&t=5#t=2:58.5", "2:58.5"],
                                     ["?virtual-clock&key=0&frame-log&t=1:10&end=1:20", "1:10", "1:20"]]) {
    const page = await openPage(query);
    await waitForEnd(page, 300000);
    assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51, query);
    assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), nativeLogFrom(start, end));
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

// Backwards in deterministic mode (keys=speed@T=-1, as --keys): the page
// plays the show back by blocks as the native program does, every frame the
// show's own at its tick, back to the first, where it pauses (the page
// holds a pause for its viewer: the script's resume lifts it), then on
// forwards: the native program's frame log, line for line.
test("deterministic mode: played backwards from keys=, the native program's frame log", async () => {
  const keys = "speed@1110=-1,resume@1150";
  const page = await openPage(`?virtual-clock&key=0&frame-log&t=1100t&end=1200t&keys=${encodeURIComponent(keys)}`);
  await waitForEnd(page, 300000);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  const file = path.join(scratch, "native-backwards-log.txt");
  runNative(["--headless", "--virtual-clock", "--data", nativeData, "--frame-log", file,
             "--start", "1100t", "--end", "1200t", "--keys", keys], scratch);
  const native = readFileSync(file, "utf8");
  assert.ok(logLines(native).length > 2000, "the native run went back to the start and on again");
  assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), native);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A link to a moment (#t= and no key=): its first screen says where the
// show will start, over the menu, and one click starts it there in the
// recommended mode; a plain address keeps the menu alone.
test("a link with #t=: the first screen says where it starts, one click plays from there", async () => {
  const page = await openPage("#t=1:23", desktop);
  await page.waitForSelector("#link-start", { visible: true, timeout: 60000 });
  assert.match(await page.$eval("#link-start-time", (e) => e.textContent), /^Starts at 1:23 \u00b7 (tunnel|rotozoom) \d$/);
  assert.match(await screenText(page), /Recommended/);  // the menu, behind it
  await page.mouse.click(200, 150);
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0 && window.zaxamator.time() >= 83 * 140,
                             { timeout: 60000 });
  assert.equal(await page.$eval("#link-start", (e) => e.hidden), true);
  assert.deepEqual(page.errors, []);
  await page.close();
  const plain = await openPage("", desktop);
  await waitForMenu(plain);
  assert.equal(await plain.$eval("#link-start", (e) => e.hidden), true);
  await plain.close();
});

// Flashing lights: one line says so before the first frame (the loading
// screen, the menu) and how to dim them; dim-flashes and the Dim button dim
// the picture and leave the frame log the show's; the timeline marks the
// stretch that flashes.
test("flashing lights: the warning before the first frame, dim-flashes and the Dim button, the timeline's mark", async () => {
  const warning = (page) => page.evaluate(() => {
    const line = document.getElementById("flash-warning");
    return line.hidden || !line.getClientRects().length ? "" : line.textContent;
  });
  // A slow network (4 Mbit/s), no cache: the loading screen stays for seconds.
  const page = await openPage("?key=0", desktop, async (p) => {
    await p.setCacheEnabled(false);
    const session = await p.createCDPSession();
    await session.send("Network.enable");
    await session.send("Network.emulateNetworkConditions",
                       { offline: false, latency: 40, downloadThroughput: 500000, uploadThroughput: 500000 });
  });
  await page.waitForSelector("#loading", { visible: true });
  assert.match(await warning(page), /Flashing lights in this show: the Dim button .* dims them/);
  assert.equal(await page.evaluate(() => window.zaxamator.shownTick()), -1);
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 60000 });
  assert.match(await warning(page), /Flashing lights/, "gone with the first frame");
  assert.equal(await page.evaluate(() => window.zaxamator.dimFlashes()), false);
  // The mark: where zaxamator-flashes found tunnel 6 flashing (about 1:21).
  const marks = await page.$$eval(".flash-mark", (all) => all.map((m) => [parseFloat(m.style.left), m.title]));
  const lastFrame = await page.$eval("#timeline", (t) => Number(t.getAttribute("aria-valuemax")));
  assert.equal(marks.length, 1);
  assert.ok(Math.abs(marks[0][0] - 100 * 11387 / lastFrame) < 0.1, `mark at ${marks[0][0]}%`);
  assert.equal(marks[0][1], "Flashing lights");
  await page.mouse.move(300, 300);
  await page.click("#dim-flashes");
  assert.equal(await page.evaluate(() => window.zaxamator.dimFlashes()), true);
  assert.equal(await page.$eval("#dim-flashes", (b) => b.getAttribute("aria-pressed")), "true");
  assert.match(await page.$eval("#flash-warning", (e) => e.textContent), /dimmed/);
  await page.waitForFunction(() => document.getElementById("flash-warning").hidden, { timeout: 30000 });
  assert.deepEqual(page.errors, []);
  await page.close();

  const dimmed = await openPage("?dim-flashes&virtual-clock&key=0&frame-log&keys=esc@900-", desktop);
  await waitForEnd(dimmed, 300000);
  assert.equal(await dimmed.evaluate(() => window.zaxamator.exitStatus), 51);
  assert.equal(await dimmed.evaluate(() => window.zaxamator.dimFlashes()), true);
  assertSameLog(await dimmed.evaluate(() => window.zaxamator.frameLog()), nativeFrameLog("esc@900-"));
  assert.deepEqual(dimmed.errors, []);
  await dimmed.close();
});

test("reduced motion: dim flashes starts on and a key= waits for a play", async () => {
  const page = await openPage("?key=0", desktop,
                              (p) => p.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]));
  await page.waitForSelector("#link-start", { visible: true, timeout: 60000 });
  assert.equal(await page.$eval("#link-start-time", (e) => e.textContent), "Play the show");
  assert.match(await page.$eval("#flash-warning", (e) => e.textContent), /Flashing lights in this show: dimmed/);
  await pause(1000);
  assert.equal(await page.evaluate(() => window.zaxamator.shownTick()), -1, "played by itself");
  assert.match(await screenText(page), /Make Your Choice/);
  assert.equal(await page.evaluate(() => window.zaxamator.dimFlashes()), true);
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 60000 });
  assert.equal(await page.$eval("#dim-flashes", (b) => b.getAttribute("aria-pressed")), "true");
  assert.deepEqual(page.errors, []);
  await page.close();
});

// seek() forth and back under the simulated clock: the frames from each
// target on are the uninterrupted run's; paused, nothing moves; step(1) lets
// exactly one tick through.
test("seek(), pause(), step() and resume(): the native frames from every target", async () => {
  const whole = logLines(nativeFrameLog());
  const from = (tick) => whole.filter((line) => Number(line.split(" ")[0]) >= tick);
  const page = await openPage("?virtual-clock&key=0&frame-log");
  const log = () => page.evaluate(() => logLinesOf(window.zaxamator.frameLog()));
  await page.evaluate(() => { window.logLinesOf = (text) => text.trim().split("\n"); });
  // Paused as soon as the show reaches `tick` (in the page: no frame in between).
  const pauseAfter = async (tick) => {
    await page.waitForFunction((t) => {
      if (window.zaxamator.time() < t) return false;
      window.zaxamator.pause();
      return true;
    }, { timeout: 120000, polling: 20 }, tick);
    return (await log()).length;
  };
  let seen = await pauseAfter(3000);
  const heldAt = await page.evaluate(() => window.zaxamator.time());
  await pause(1000);
  assert.equal((await log()).length, seen, "frames while paused");
  assert.deepEqual(await page.evaluate(() => [window.zaxamator.time(), window.zaxamator.paused]), [heldAt, true]);
  await page.evaluate(() => window.zaxamator.step(1));
  await page.waitForFunction((t) => window.zaxamator.time() > t && !window.zaxamator.seeking(),
                             { timeout: 10000 }, heldAt);
  assert.equal(await page.evaluate(() => window.zaxamator.time()), heldAt + 1);
  let lines = await log();
  assert.deepEqual(lines.slice(seen), whole.filter((line) => Number(line.split(" ")[0]) === heldAt + 1));
  assertSameLog(lines.join("\n"), whole.slice(0, lines.length).join("\n"));
  seen = lines.length;

  // Nonsense is no seek: the show stays where it stands.
  await page.evaluate(() => { for (const bad of [NaN, "x", undefined]) window.zaxamator.seek(bad); });
  await pause(300);
  assert.deepEqual(await page.evaluate(() => [window.zaxamator.time(), window.zaxamator.seeking()]), [heldAt + 1, false]);
  assert.equal((await log()).length, seen);

  const segments = [];
  for (const [target, then] of [[12000, 14000], [5000, 6000], [25000, null]]) {
    await page.evaluate((t) => { window.zaxamator.seek(t); window.zaxamator.resume(); }, target);
    const end = then === null ? (await waitForEnd(page, 300000), (await log()).length) : await pauseAfter(then);
    lines = await log();
    segments.push([target, lines.slice(seen, end)]);
    seen = end;
  }
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  for (const [target, segment] of segments) {
    assert.ok(segment.length > 10, `${segment.length} frames after the seek to ${target}`);
    assertSameLog(segment.join("\n"), from(target).slice(0, segment.length).join("\n"));
  }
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

// The window's time keys on the page: Space holds the picture and the music
// and resumes them, "." steps one tick, the arrows seek, [ ] change the
// speed (the music at every speed, time-stretched, in step with the
// picture); the overlay says where the show is,
// and the timeline stays while paused.
test("real time: the time keys, the overlay and the timeline", async () => {
  const page = await openPage("", desktop);
  const z = (what) => page.evaluate(what);
  await waitForMenu(page);
  await page.keyboard.press("0");  // a key: the page may make sound
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 280, { timeout: 60000 });
  await page.keyboard.press("Space");
  assert.equal(await z(() => window.zaxamator.paused), true);
  await pause(300);
  const held = await z(() => [window.zaxamator.time(), window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  await pause(2500);  // longer than the controls' stillness
  assert.deepEqual(await z(() => [window.zaxamator.time(), window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]),
                   held, "the show moved while paused");
  assert.equal(await z(() => window.zaxamator.audioState()), "suspended");
  assert.match(await page.$eval("#time-overlay", (e) => (e.hidden ? "" : e.textContent)),
               new RegExp(`^0:0\\d\\.\\d\\d  ${held[0]}t  title  1x  paused$`));
  assert.equal(await controlsShown(page), true, "the timeline hid while paused");
  assert.equal(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuenow")), String(held[0]));
  assert.match(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuetext")), /^0:0\d\.\d\d {2}title$/);

  await page.keyboard.press("Period");
  await page.waitForFunction((t) => window.zaxamator.time() === t + 1 && !window.zaxamator.seeking(),
                             { timeout: 10000 }, held[0]);
  await page.keyboard.down("Shift");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.up("Shift");
  await page.waitForFunction((t) => window.zaxamator.time() === t + 1 + 30 * 140 && !window.zaxamator.seeking(),
                             { timeout: 60000 }, held[0]);
  assert.equal(await z(() => window.zaxamator.paused), true);
  assert.match(await page.$eval("#time-overlay", (e) => e.textContent),
               new RegExp(`^0:3\\d\\.\\d\\d  ${held[0] + 1 + 4200}t  (tunnel|rotozoom) \\d  1x  paused$`));

  // The link to this moment: #t= in the address, read back as this very tick.
  await page.click("#copy-link");
  const moment = await z(() => location.hash);
  assert.equal(linkTicks(moment), await z(() => window.zaxamator.time()), moment);
  // Home after the copy: the moment leaves the address again (a reload
  // starts where the page was opened); so does any other seek.
  await page.keyboard.press("Home");
  await page.waitForFunction(() => window.zaxamator.time() < 140 && !window.zaxamator.seeking(), { timeout: 60000 });
  assert.equal(await z(() => location.hash), "");
  await page.click("#copy-link");
  assert.match(await z(() => location.hash), /^#t=\d/);
  // A click on the timeline's middle: the show goes to the middle of the show.
  const box = await page.$eval("#timeline", (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  const last = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  await page.mouse.click(box[0] + box[2] / 2, box[1] + box[3] / 2);
  await page.waitForFunction(() => !window.zaxamator.seeking(), { timeout: 60000 });
  assert.equal(await z(() => location.hash), "");
  const middle = await z(() => window.zaxamator.time());
  assert.ok(Math.abs(middle - last / 2) <= last / box[2] + 1, `the middle of ${last} ticks: ${middle}`);
  assert.equal(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuenow")), String(middle));
  // A drag: only where the pointer is let go counts.
  const across = (share) => [box[0] + box[2] * share, box[1] + box[3] / 2];
  await page.mouse.move(...across(0.25));
  await page.mouse.down();
  for (const share of [0.4, 0.55, 0.75]) await page.mouse.move(...across(share), { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => !window.zaxamator.seeking(), { timeout: 60000 });
  const dropped = await z(() => window.zaxamator.time());
  assert.ok(Math.abs(dropped - last * 0.75) <= last / box[2] + 1, `three quarters of ${last} ticks: ${dropped}`);
  assert.equal(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuenow")), String(dropped));
  // A new #t= in the address while the page is open: the show goes there.
  await z(() => { location.hash = "#t=1:00"; });
  await page.waitForFunction(() => window.zaxamator.time() === 60 * 140 && !window.zaxamator.seeking(),
                             { timeout: 60000 });

  await page.keyboard.press("Space");
  assert.equal(await z(() => window.zaxamator.paused), false);
  const playing = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  await pause(600);
  assert.equal(await z(() => window.zaxamator.audioState()), "running");
  const later = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  assert.ok(later[0] > playing[0] && later[1] > playing[1], `resumed: ${playing} then ${later}`);

  // The music at every speed, in step with the picture: how far what is
  // heard is behind the picture (the program's own account: the frames
  // written and what the browser says it has yet to play, against the
  // show's clock).  The output starts again where the picture is when it
  // strays 50 ms (a busy page that fed it late): the median stays within
  // that on a busy machine.  The figures are printed: on a quiet one they
  // are within 20 ms, as test_sound_speeds shows of the sound itself.
  // The picture moves on once a display frame, the sound sample by sample:
  // the median of samples taken at random moments of the frame.
  const inStep = async (label) => {
    const behind = [];
    for (let n = 0; n < 15; ++n) {
      await pause(60);
      behind.push(await z(() => window.zaxamator.soundBehind()));
    }
    const median = [...behind].sort((a, b) => a - b)[7];
    console.log(`# ${label}: the music ${behind.map((b) => b.toFixed(0)).join(" ")} ms behind the picture`);
    assert.ok(Math.abs(median) <= 50, `${label}: the music ${median.toFixed(1)} ms from the picture`);
  };
  await page.keyboard.press("BracketRight");  // 2x: the music stretched, its pitch kept
  await pause(300);
  const fast = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  await inStep("2x");
  const faster = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  assert.ok(faster[0] > fast[0] && faster[1] > fast[1], `at 2x: ${fast} then ${faster}`);
  assert.match(await page.$eval("#time-overlay", (e) => e.textContent), / 2x$/);
  for (const speed of [0.25, 1]) {
    await page.evaluate((x) => window.zaxamator.speed(x), speed);
    await inStep(`${speed}x`);
  }
  assert.ok(await z(() => window.zaxamator.audioFramesReceived()) > faster[1], "no music at 1x");

  await page.keyboard.press("F1");
  assert.match(await page.$eval("#help", (d) => d.textContent), /PgDn PgUp\s*the next \/ previous part/);
  await page.keyboard.press("Escape");
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Backwards: Backspace, the button beside play and speed(x) turn the way
// and keep the size; the overlay and the button say which way it goes.
// The tick a link's #t=m:ss.cc or m:ss.ccc is read as (the time syntax's
// rule: the tick the time falls in); NaN for any other form.
function linkTicks(hash) {
  const [, m, sec, fraction] = /^#t=(\d+):(\d\d)\.(\d{2,3})$/.exec(hash) || [];
  if (m === undefined) return NaN;
  const thousandths = (Number(m) * 60 + Number(sec)) * 1000 + Number(fraction.padEnd(3, "0"));
  return Math.floor(thousandths * 140 / 1000);
}

// The copy-link button names every moment in a time, never in ticks: the
// button at 28 ticks in a row (most of which fall on no hundredth), and the
// program's formatter the page uses at every tick of the show, read back by
// its parser, in a second instance of the program beside the show.
test("real time: a link to any moment is a time read back as its very tick; a step of any size stops at the ends", async () => {
  const page = await openPage("?key=0", desktop);
  const z = (what) => page.evaluate(what);
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0 && window.zaxamator.time() > 0, { timeout: 60000 });
  await z(() => { window.zaxamator.pause(); window.zaxamator.seek(907); });
  for (let tick = 907; tick < 907 + 28; ++tick) {
    await page.waitForFunction((t) => window.zaxamator.time() === t && !window.zaxamator.seeking(),
                               { timeout: 60000 }, tick);
    await page.click("#copy-link");
    const moment = await z(() => location.hash);
    assert.equal(linkTicks(moment), tick, moment);
    await z(() => window.zaxamator.step(1));
  }
  const last = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  assert.ok(last > 25000, `the last frame ${last}`);
  // A step of any size ends at the show's last frame or its first, never
  // wraps round (the first frame drawn is a few ticks in).
  for (const [n, from, to] of [[2 ** 31, last, last], [-(2 ** 31), 0, 10], [2 ** 53, last, last],
                               [-(2 ** 32), 0, 10]]) {
    await page.evaluate((count) => window.zaxamator.step(count), n);
    await page.waitForFunction((a, b) => window.zaxamator.time() >= a && window.zaxamator.time() <= b &&
                                         !window.zaxamator.seeking() && window.zaxamator.paused,
                               { timeout: 60000 }, from, to)
      .catch((error) => { throw new Error(`step(${n}): at ${error.message}`); });
  }
  const wrong = await page.evaluate(async (lastTick) => {
    const program = { noInitialRun: true, locateFile: (name) => name, print() {}, printErr() {} };
    await window.createZaxamator(program);
    const encoder = new TextEncoder(), found = [];
    for (let tick = 0; tick <= lastTick && found.length < 5; ++tick) {
      const text = program.UTF8ToString(program._zax_exact_time(tick));
      const bytes = encoder.encode(text);
      program.HEAPU8.set(bytes, program._zax_time_text(bytes.length));
      if (!/^\d+:\d\d\.\d{2,3}$/.test(text) || program._zax_parse_time(bytes.length) !== tick)
        found.push(`${tick}: ${text}`);
    }
    return found;
  }, last);
  assert.deepEqual(wrong, []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("real time: play backwards by key, button and speed(x); other speeds refused", async () => {
  const page = await openPage("?key=0", desktop);
  const z = (what) => page.evaluate(what);
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0 && window.zaxamator.time() > 0, { timeout: 60000 });
  const buttonSays = (backwards) => page.waitForFunction(
    (back) => document.getElementById("reverse").getAttribute("aria-pressed") === String(back),
    { timeout: 10000 }, backwards);
  await buttonSays(false);
  // A minute in, so that going backwards does not reach the start meanwhile.
  await z(() => window.zaxamator.seek(60 * 140));
  await page.waitForFunction(() => !window.zaxamator.seeking() && window.zaxamator.shownTime() >= 60 * 140,
                             { timeout: 60000 });

  await page.keyboard.press("Backspace");
  assert.equal(await z(() => window.zaxamator.speed()), -1);
  await buttonSays(true);
  // The frames go back in time.
  const turned = await z(() => window.zaxamator.shownTime());
  await page.waitForFunction((t) => window.zaxamator.shownTime() < t - 10, { timeout: 60000 }, turned);
  assert.match(await page.$eval("#time-overlay", (e) => e.textContent), / -1x( |$)/);
  await page.keyboard.press("BracketRight");  // faster backwards: more negative
  assert.equal(await z(() => window.zaxamator.speed()), -2);
  await page.keyboard.press("BracketLeft");
  await page.keyboard.press("BracketLeft");
  assert.equal(await z(() => window.zaxamator.speed()), -0.5);
  await page.click("#reverse");  // the mouse: the same size forwards
  assert.equal(await z(() => window.zaxamator.speed()), 0.5);
  await buttonSays(false);
  await page.focus("#reverse");
  await page.keyboard.press("Enter");  // the focused button by keyboard
  assert.equal(await z(() => window.zaxamator.speed()), -0.5);

  for (const x of [-4, -2, -1, -0.5, -0.25, 0.25, 0.5, 1, 2, 4])
    assert.equal(await page.evaluate((v) => window.zaxamator.speed(v), x), x);
  for (const x of [3, -3, 0, -0, NaN, Infinity, "fast", null, true, "0x1", " 1", "1e0", [1]]) {
    const refused = await page.evaluate((v) => {
      try { window.zaxamator.speed(v); return null; } catch (error) { return error.name; }
    }, x);
    assert.equal(refused, "RangeError", `speed(${x})`);
    assert.equal(await z(() => window.zaxamator.speed()), 4, `speed(${x}) changed the speed`);
  }
  await z(() => window.zaxamator.speed("-1"));  // a number in text, as the address would give it
  assert.equal(await z(() => window.zaxamator.speed()), -1);
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A drag on the timeline shows the picture under the pointer as it goes,
// the show held meanwhile, each picture with a grain of its moment's sound.  Playing before, it plays on from
// where the pointer is let go with its music; paused before, it stays
// paused there.  The pictures a second of the drag are printed, as a
// figure of this machine, never asserted.
test("real time: dragging the timeline shows the frames under the pointer, with grains of sound, and plays on where let go", async () => {
  const page = await openPage("", desktop);
  const z = (what) => page.evaluate(what);
  await waitForMenu(page);
  await page.keyboard.press("0");  // a key: the page may make sound
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 280 && window.zaxamator.audioState() === "running",
                             { timeout: 60000 });
  const box = await page.$eval("#timeline", (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  const across = (share) => [box[0] + box[2] * share, box[1] + box[3] / 2];
  const pointerTicks = async () => Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuenow")));
  const displayFrame = () => z(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const settled = () => page.waitForFunction(() => !window.zaxamator.seeking(), { timeout: 60000 });

  // A hand's drag: a move every display frame, from a fifth of the show to half of it.
  async function drag(from, to, moves) {
    await page.mouse.move(...across(from));
    await page.mouse.down();
    // The music fades out (a few ms) and its output stands for the whole drag:
    // the sound of each moment is queued for the release; what is heard are
    // the grains, one a picture.
    await page.waitForFunction(() => window.zaxamator.audioState() === "suspended", { timeout: 10000 });
    const before = await z(() => [window.zaxamator.framesShown(), performance.now()]);
    const grainsBefore = await z(() => window.zaxamator.audioGrains());
    const times = new Set(), heard = new Set();
    for (let i = 1; i <= moves; ++i) {
      await page.mouse.move(...across(from + (to - from) * i / moves));
      await displayFrame();
      const [time, audio] = await z(() => [window.zaxamator.shownTime(), window.zaxamator.audioState()]);
      times.add(time);
      heard.add(audio);
    }
    const after = await z(() => [window.zaxamator.framesShown(), performance.now()]);
    const seconds = (after[1] - before[1]) / 1000;
    const pictures = after[0] - before[0];
    const grains = await z(() => window.zaxamator.audioGrains()) - grainsBefore;
    assert.ok(grains >= Math.min(times.size, pictures) / 2 && grains > 0,
              `${grains} grains for ${pictures} pictures of ${times.size} moments`);
    console.log(`# timeline drag: ${pictures} pictures in ${seconds.toFixed(2)} s, ` +
                `${(pictures / seconds).toFixed(1)} a second (${times.size} moments for ${moves} moves)`);
    // Still held: the last position is shown before the pointer is let go.
    await settled();
    const last = await pointerTicks();
    await page.waitForFunction((t) => window.zaxamator.shownTime() === t, { timeout: 60000 }, last);
    assert.deepEqual([...heard], ["suspended"], "the music while dragging");
    assert.equal(await z(() => window.zaxamator.paused), true);
    return last;
  }

  const lastFrame = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  assert.equal(await z(() => window.zaxamator.paused), false);
  const playOn = await drag(0.2, 0.5, 90);
  assert.ok(Math.abs(playOn - lastFrame / 2) <= lastFrame / box[2] + 1, `half of ${lastFrame} ticks: ${playOn}`);
  assert.equal(await page.$eval("#play-pause", (b) => b.getAttribute("aria-label")), "Pause (Space)", "the button said paused during the drag");
  const heard = await z(() => window.zaxamator.audioFramesReceived());
  await page.mouse.up();
  assert.equal(await z(() => window.zaxamator.paused), false);
  await page.waitForFunction((t, a) => window.zaxamator.shownTime() > t && window.zaxamator.audioFramesReceived() > a &&
                                       window.zaxamator.audioState() === "running",
                             { timeout: 60000 }, playOn, heard);
  const resumed = await z(() => window.zaxamator.shownTime());
  assert.ok(resumed > playOn && resumed < playOn + 10 * 140, `played on from ${playOn}: ${resumed}`);

  await page.keyboard.press("Space");
  assert.equal(await z(() => window.zaxamator.paused), true);
  const stay = await drag(0.6, 0.3, 30);  // backwards along the timeline, paused
  await page.mouse.up();
  await settled();
  await pause(500);  // a paused show: nothing may move after the release
  assert.equal(await z(() => window.zaxamator.paused), true);
  assert.equal(await z(() => window.zaxamator.shownTime()), stay);
  assert.equal(await z(() => window.zaxamator.time()), stay);
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the end: the show again from the start of a part, to the show's own end", async () => {
  const page = await openPage("?virtual-clock&key=0&frame-log&t=25000t&end=25100t");
  await waitForEnd(page, 120000);
  await page.waitForSelector("#end-parts", { visible: true });
  const part = await page.$$eval("#part-choice option", (options) =>
    options.map((o) => ({ value: o.value, text: o.textContent })).find((o) => o.text.startsWith("dot spiral")));
  await page.select("#part-choice", part.value);
  await page.click("#play-part");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  await waitForEnd(page, 300000);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  const log = await page.evaluate(() => window.zaxamator.frameLog());
  assert.equal(log.split(" ")[0], part.value, "the first frame is the part's");
  assertSameLog(log, nativeLogFrom(`${part.value}t`));
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A linked stretch ended: "play again" is that stretch (the native --start
// and --end frames again), the picker at its part; the whole show second.
test("play again after a linked stretch: the stretch first, the whole show second", async () => {
  const page = await openPage("?virtual-clock&key=0&frame-log&t=1:10&end=1:14");
  const expected = nativeLogFrom("1:10", "1:14");
  for (const run of ["linked", "again"]) {
    await waitForEnd(page, 120000);
    assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), expected);
    await page.waitForSelector("#play-again", { visible: true });
    const end = await page.evaluate(() => ({
      again: document.getElementById("play-again").textContent, whole: !document.getElementById("play-whole").hidden,
      part: document.getElementById("part-choice").selectedOptions[0].textContent }));
    assert.equal(end.again, "Play 1:10\u20131:14 again", run);
    assert.equal(end.whole, true, run);
    assert.match(end.part, /^(tunnel|rotozoom) \d \(1:\d\d\)$/, run);
    if (run === "linked") await page.click("#play-again");
  }
  // The whole show: from its first frame, as the native program's.
  await page.click("#play-whole");
  await page.waitForFunction(() => window.zaxamator.frameLog().split("\n").length > 20, { timeout: 60000 });
  const first = logLines(await page.evaluate(() => window.zaxamator.frameLog())).slice(0, 20);
  assert.deepEqual(first, logLines(nativeFrameLog()).slice(0, 20));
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

test("loading on a slow network: the loading screen and its progress first, then the menu; compressed on the wire", async () => {
  const responses = new Map();  // url -> { encoding, wire }
  const page = await openPage("", desktop, async (p) => {
    const session = await p.createCDPSession();
    await session.send("Network.enable");
    // A first visit (the server's validators would let the browser keep
    // what earlier tests downloaded).
    await session.send("Network.setCacheDisabled", { cacheDisabled: true });
    // 4 Mbit/s: the download takes seconds, the page's own files a moment.
    await session.send("Network.emulateNetworkConditions",
                       { offline: false, latency: 40, downloadThroughput: 500000, uploadThroughput: 500000 });
    session.on("Network.responseReceived", ({ requestId, response }) => {
      const encoding = Object.entries(response.headers).find(([k]) => k.toLowerCase() === "content-encoding");
      responses.set(requestId, { url: response.url, encoding: encoding ? encoding[1] : "", wire: 0 });
    });
    session.on("Network.loadingFinished", ({ requestId, encodedDataLength }) => {
      if (responses.has(requestId)) responses.get(requestId).wire = encodedDataLength;
    });
  });
  // Partway: the show's name and a count of the bytes that have arrived,
  // painted before the data is in.
  await page.waitForFunction(() => /[0-9.]+ of [0-9.]+ MB/.test(document.getElementById("loading-text").textContent),
                             { timeout: 30000 });
  const early = await page.evaluate(() => ({
    heading: document.querySelector("h1").textContent,
    shown: getComputedStyle(document.getElementById("loading")).display !== "none",
    painted: performance.getEntriesByName("first-contentful-paint").length === 1,
    dataArrived: performance.getEntriesByType("resource").some((r) => r.name.endsWith("zaxamator.data")),
    value: Number(document.getElementById("meter").getAttribute("aria-valuenow")),
  }));
  assert.deepEqual({ ...early, value: undefined },
                   { heading: "Zaxamator", shown: true, painted: true, dataArrived: false, value: undefined });
  await page.waitForFunction((before) =>
    Number(document.getElementById("meter").getAttribute("aria-valuenow")) > before, { timeout: 30000 }, early.value);
  const [received, total] = (await page.$eval("#loading-text", (e) => e.textContent)).match(/[0-9.]+/g).map(Number);
  assert.ok(received < total, `${received} of ${total} MB`);

  await waitForMenu(page);
  assert.equal(await page.$eval("#loading", (e) => e.hidden), true);
  const large = [...responses.values()].filter((r) => /zaxamator\.(wasm|data|js)$/.test(r.url));
  assert.equal(large.length, 3);
  for (const r of large) assert.match(r.encoding, /^(br|gzip)$/, `${r.url} came ${r.encoding || "uncompressed"}`);
  // Both twins of every large file are built, whichever the browser asks for.
  for (const name of ["zaxamator.wasm", "zaxamator.data", "zaxamator.js"])
    for (const twin of [".gz", ".br"]) assert.ok(existsSync(path.join(site, name + twin)), `no ${name}${twin}`);
  const wire = [...responses.values()].reduce((sum, r) => sum + r.wire, 0);
  console.log(`# ${(wire / 1e6).toFixed(2)} MB on the wire to the menu (${large.map((r) => r.encoding).join(", ")})`);
  assert.ok(wire <= 2.5e6, `${wire} bytes on the wire`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a phone: a readable menu, a tap plays, the picture spans the width and nothing covers it", async () => {
  const page = await openPage("?keys=esc@20000-", phone);
  await waitForMenu(page);
  const choices = await page.$$eval("#screen .choice", (rows) => rows.map((row) => ({
    font: parseFloat(getComputedStyle(row).fontSize), height: row.getBoundingClientRect().height })));
  assert.equal(choices.length, 4);
  for (const choice of choices) {
    assert.ok(choice.font >= 14, `menu text ${choice.font} px`);
    assert.ok(choice.height >= 44, `menu line ${choice.height} px high`);
  }
  // A menu line too long for the phone wraps under its own text, not at the edge.
  const wrapped = await page.$$eval("#screen .choice", (rows) => rows.map((row) => {
    const text = row.firstChild, indent = /^ */.exec(text.data)[0].length;
    const range = document.createRange();
    range.setStart(text, indent);
    range.setEnd(text, text.data.length);
    const lines = [...range.getClientRects()];
    return { lines: lines.length, first: lines[0].left, last: lines[lines.length - 1].left, edge: row.getBoundingClientRect().left };
  }).filter((row) => row.lines > 1));
  assert.ok(wrapped.length >= 1, "no menu line wraps at 390 px");
  for (const row of wrapped)
    assert.ok(Math.abs(row.last - row.first) < 1 && row.last > row.edge + 20, `a wrapped menu line: ${JSON.stringify(row)}`);
  await page.tap("#screen .choice");  // "0"
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 60000 });

  for (const [viewport, name] of [[phone, "upright"], [phoneSideways, "sideways"]]) {
    await page.setViewport(viewport);
    await page.tap("#canvas");  // shows the controls where they hide
    await pause(300);
    const { picture, controls } = await pictureAndControls(page);
    if (name === "upright") {
      assert.ok(Math.abs(picture.left) < 1 && Math.abs(picture.width - 390) < 1, `picture ${JSON.stringify(picture)}`);
      assert.ok(controls.every((c) => c.top >= picture.bottom), "the controls are under the picture");
    } else {
      assert.ok(Math.abs(picture.height - 390) < 1, `picture ${JSON.stringify(picture)}`);
    }
    assert.ok(Math.abs(picture.width / picture.height - 4 / 3) < 0.01, `picture ${picture.width}x${picture.height}`);
    assert.ok(controls.length >= 4, `${controls.length} controls shown ${name}`);
    for (const control of controls) {
      assert.ok(!overlaps(control, picture), `${name}: a control at ${JSON.stringify(control)} covers the picture`);
      assert.ok(control.height >= 44 && control.width >= 44, `${name}: a control of ${control.width}x${control.height}`);
      assert.ok(control.right <= viewport.width + 0.5 && control.bottom <= viewport.height + 0.5, `${name}: off screen`);
    }
  }
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The time buttons of a touch screen press the program's own keys: each
// moves what the page reports, by a tap and by a mouse's click alike.
test("a phone: time buttons of 44 px step, change the speed, the way and the part; the timeline spans the picture; the help opens at its top", async () => {
  const page = await openPage("?key=0", phone);
  const z = (what) => page.evaluate(what);
  const settled = () => page.waitForFunction(() => !window.zaxamator.seeking(), { timeout: 60000 });
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0 && window.zaxamator.time() > 0, { timeout: 60000 });
  await page.tap("#canvas");
  const { picture, buttons, timeline } = await page.evaluate(() => {
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, width: r.width, height: r.height }; };
    return { picture: box(document.getElementById("canvas")), timeline: box(document.getElementById("timeline")),
             buttons: [...document.querySelectorAll("#time-buttons button")].map(box) };
  });
  assert.equal(buttons.length, 7);  // the backwards switch among them
  for (const button of buttons)
    assert.ok(button.width >= 44 && button.height >= 44 && button.top >= picture.top + picture.height && button.right <= 390,
              `a time button at ${JSON.stringify(button)}`);
  assert.ok(timeline.width >= picture.width - 13, `the timeline ${timeline.width} px wide under a picture of ${picture.width}`);

  const tapKey = (key) => page.tap(`#time-buttons [data-key="${key}"]`);
  await tapKey("Period");  // a playing show pauses, a tick on
  await settled();
  assert.equal(await z(() => window.zaxamator.paused), true);
  const t = await z(() => window.zaxamator.time());
  for (const [key, expected] of [["Period", t + 1], ["Period", t + 2], ["Comma", t + 1]]) {
    await tapKey(key);
    await page.waitForFunction((e) => window.zaxamator.time() === e && !window.zaxamator.seeking(), { timeout: 10000 }, expected);
  }
  const part = await z(() => window.zaxamator.part());
  await tapKey("PageDown");
  await settled();
  const next = await z(() => [window.zaxamator.part(), window.zaxamator.time()]);
  assert.ok(next[0] !== part && next[1] > t, `the next part after ${part} at ${t}: ${next}`);
  await tapKey("PageUp");
  await settled();
  assert.equal(await z(() => window.zaxamator.part()), part);
  assert.equal(await z(() => window.zaxamator.speed()), 1);
  await tapKey("BracketRight");
  assert.ok(await z(() => window.zaxamator.speed()) > 1);
  await page.click('#time-buttons [data-key="BracketLeft"]');  // a mouse's click
  assert.equal(await z(() => window.zaxamator.speed()), 1);
  await tapKey("BracketLeft");
  assert.ok(await z(() => window.zaxamator.speed()) < 1);
  await page.tap("#reverse");  // a finger on the backwards switch: the same size backwards
  assert.equal(await z(() => window.zaxamator.speed()), -0.5);
  await page.tap("#reverse");
  assert.equal(await z(() => window.zaxamator.speed()), 0.5);

  // Sideways the help is taller than the screen: it opens at its first line.
  await page.setViewport(phoneSideways);
  await page.tap("#keys-button");
  const help = await page.$eval("#help", (d) => ({ open: d.open, top: d.scrollTop, scrolls: d.scrollHeight > d.clientHeight,
                                                   text: d.textContent, title: d.querySelector("h2").textContent }));
  assert.ok(help.open && help.scrolls, `the help: ${JSON.stringify({ ...help, text: undefined })}`);
  assert.equal(help.top, 0);
  assert.equal(help.title, "Controls");
  assert.match(help.text, /tap the picture\s*show the buttons/);
  assert.match(help.text, /Next part/);
  assert.match(help.text, /PgDn PgUp\s*the next \/ previous part/);  // and the keys, for a keyboard
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a desktop: the controls fade after stillness and come back; F1 lists the keys without ending the show", async () => {
  const page = await openPage("?key=0", desktop);
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 60000 });
  await page.mouse.move(600, 400);
  assert.equal(await controlsShown(page), true);
  await pause(3000);
  assert.equal(await controlsShown(page), false, "still shown after 3 s of stillness");
  await page.mouse.move(620, 420);
  await pause(400);  // the fade in
  assert.equal(await controlsShown(page), true, "not back on movement");
  await pause(3000);
  await page.keyboard.press("Shift");
  await pause(400);
  assert.equal(await controlsShown(page), true, "not back on a key");

  await page.keyboard.press("F1");
  assert.equal(await page.$eval("#help", (d) => d.open), true);
  assert.match(await page.$eval("#help", (d) => d.textContent), /F12/);
  await page.keyboard.press("Escape");  // closes the list, and is not the show's Esc
  assert.equal(await page.$eval("#help", (d) => d.open), false);
  const tick = await page.evaluate(() => window.zaxamator.shownTick());
  await pause(500);
  assert.ok(await page.evaluate(() => window.zaxamator.shownTick()) > tick, "the show stopped");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);

  // The page's own movements stay still for those who ask.
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  assert.deepEqual(await page.evaluate(() => ["controls", "meter-fill"].map((id) =>
    getComputedStyle(document.getElementById(id)).transitionDuration.split(", ").every((d) => d === "0s"))), [true, true]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The program may be passed on: the help links to its licence and to the
// notices of what the WebAssembly carries, and the site holds both.
test("the help links to the licence and the notices; the site holds both, naming every library and its source", async () => {
  const page = await openPage("", desktop);
  await waitForMenu(page);
  const links = await page.$$eval("#help a", (all) => all.map((a) => a.getAttribute("href")));
  assert.deepEqual(links, ["COPYING.txt", "NOTICES.txt"]);
  const [licence, notices] = await page.evaluate((addresses) => Promise.all(addresses.map(async (address) => {
    const answer = await fetch(address);
    return answer.ok ? answer.text() : `HTTP ${answer.status}`;
  })), links);
  assert.match(licence, /GNU GENERAL PUBLIC LICENSE\s+Version 2, June 1991/);
  for (const expected of [/Zaxamator's git commit [0-9a-f]{40}/, /libxmp\n\s+licence: LGPL-2\.1-or-later.*\n\s+source:  libxmp \(= \S+\)/,
                          /glibc's sine.*\n\s+licence: LGPL-2\.1-or-later\n\s+source:  Debian's source package glibc, upstream version \S+/,
                          /Emscripten's run-time.*\n\s+licence: .*musl.*libc\+\+.*\n\s+source:  \S/,
                          /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1/])
    assert.match(notices, expected);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the page's head, labels, and browsers without JavaScript, WebAssembly or Web Audio", async () => {
  const page = await openPage("");
  await waitForMenu(page);
  const head = await page.evaluate(async () => {
    const meta = (key) => document.querySelector(`meta[name="${key}"], meta[property="${key}"]`)?.content || "";
    const picture = async (address) => {
      const image = new Image();
      image.src = address;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    };
    return {
      title: document.title, description: meta("description").length > 40,
      icon: await picture(document.querySelector('link[rel="icon"]').href),
      preview: await picture(new URL(meta("og:image"), location.href).href),
      unlabelled: [...document.querySelectorAll("button")]
        .filter((b) => !(b.getAttribute("aria-label") || b.textContent.trim())).map((b) => b.outerHTML),
    };
  });
  assert.deepEqual(head, { title: "Zaxamator: a 1990s PC demo in your browser", description: true,
                           icon: [64, 64], preview: [960, 720], unlabelled: [] });
  await page.close();

  for (const [what, prepare, check] of [
    ["no JavaScript", (p) => p.setJavaScriptEnabled(false),
     async (p) => assert.match(await p.$eval("body", (b) => b.innerText), /needs JavaScript/)],
    ["no WebAssembly", (p) => p.evaluateOnNewDocument(() => { delete window.WebAssembly; }),
     async (p) => {
       await p.waitForFunction(() => /WebAssembly/.test(document.getElementById("loading-text").textContent));
       assert.equal(await p.$eval("#loading-text", (e) => e.getAttribute("role")), "alert");
     }],
    ["a failed download", async (p) => {
      await p.setRequestInterception(true);
      p.on("request", (r) => (r.url().endsWith(".data") ? r.respond({ status: 404, body: "" }) : r.continue()));
    }, async (p) => {
      await p.waitForFunction(() => /could not be loaded/.test(document.getElementById("loading-text").textContent));
      await pause(1500);  // and it stays, whatever else arrives
      assert.match(await p.$eval("#loading-text", (e) => e.textContent), /could not be loaded \(zaxamator\.data: 404/);
    }],
    ["no Web Audio", (p) => p.evaluateOnNewDocument(() => { delete window.AudioContext; delete window.webkitAudioContext; }),
     async (p) => {
       await waitForMenu(p);
       assert.match(await p.$eval("#notice", (e) => (e.hidden ? "" : e.textContent)), /no Web Audio/);
       await p.keyboard.press("0");  // and the show plays, silently
       await p.waitForFunction(() => window.zaxamator.shownTick() > 140, { timeout: 60000 });
       assert.deepEqual(p.errors, []);
     }],
  ]) {
    const p = await openPage("", { width: 960, height: 720 }, prepare);
    await check(p);
    await p.close();
  }
});

// The monitor's look: WebGL 2 (SwiftShader here) against the native
// reference compiled into the page, on the frame on the screen, at sizes
// with double scan, single scan and none, each kind of grille, and sizes
// that divide unevenly.
test("look=crt: the WebGL picture matches the native reference within 2 per channel; the button and F2 switch", async () => {
  const page = await openPage("?look=crt&key=0", desktop);
  await page.waitForFunction(() => window.zaxamator.shownTick() > 700, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "crt");
  // The look is drawn over the picture's rectangle at its device pixels.
  const shown = await page.evaluate(() => {
    const crt = document.getElementById("crt-canvas"), sharp = document.getElementById("canvas");
    const r = crt.getBoundingClientRect(), s = sharp.getBoundingClientRect();
    return { width: crt.width, height: crt.height, css: [r.left, r.top, r.width, r.height],
             sharp: [s.left, s.top, s.width, s.height], visible: getComputedStyle(crt).visibility,
             pressed: document.getElementById("look").getAttribute("aria-pressed") };
  });
  assert.deepEqual(shown.css, shown.sharp);
  assert.ok(Math.abs(shown.width - shown.css[2]) <= 1 && Math.abs(shown.height - shown.css[3]) <= 1,
            `canvas ${shown.width}x${shown.height} for ${shown.css[2]}x${shown.css[3]} CSS pixels`);
  assert.equal(shown.visible, "visible");
  assert.equal(shown.pressed, "true");

  for (const [width, height] of [[1440, 1080], [1066, 800], [640, 400], [333, 211], [2880, 2160]]) {
    const result = await page.evaluate((w, h) => {
      const { webgl, reference } = window.zaxamator.crtPictures(w, h);
      let worst = 0, at = 0, differing = 0, lit = 0;
      for (let i = 0; i < reference.length; ++i) {
        if (i % 4 === 3) continue;
        const d = Math.abs(webgl[i] - reference[i]);
        if (d > worst) { worst = d; at = i; }
        if (d) ++differing;
        if (reference[i] > 32) ++lit;
      }
      const pixel = at >> 2;
      return { worst, where: [pixel % w, Math.floor(pixel / w), "rgb"[at % 4]], differing: differing / (w * h * 3),
               lit: lit / (w * h * 3) };
    }, width, height);
    assert.ok(result.lit > 0.2, `${width}x${height}: the reference is nearly black (${JSON.stringify(result)})`);
    assert.ok(result.worst <= 2, `${width}x${height}: ${JSON.stringify(result)}`);
  }

  // The button says its state plainly: filled with the accent while on.
  const buttonFill = () => page.evaluate(() => getComputedStyle(document.getElementById("look")).backgroundColor);
  assert.equal(await buttonFill(), "rgb(53, 200, 255)");
  await page.keyboard.press("F2");
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "sharp");
  assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.getElementById("canvas")).visibility,
                                              document.getElementById("look").getAttribute("aria-pressed")]),
                   ["visible", "false"]);
  assert.notEqual(await buttonFill(), "rgb(53, 200, 255)");
  await page.mouse.move(600, 400);  // the controls, and the button
  await page.click("#look");
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "crt");
  const tick = await page.evaluate(() => window.zaxamator.shownTick());
  await pause(500);
  assert.ok(await page.evaluate(() => window.zaxamator.shownTick()) > tick, "the show stopped");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A page's canvas without WebGL 2 (a browser without a graphics processor's help).
const withoutWebGL = (p) => p.evaluateOnNewDocument(() => {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    return kind === "webgl2" || kind === "webgl" ? null : getContext.call(this, kind, ...rest);
  };
});

test("look=crt changes nothing in the frame log, with WebGL 2 or without", async () => {
  const expected = nativeFrameLog("esc@900-");
  for (const prepare of [null, withoutWebGL]) {
    const page = await openPage("?look=crt&virtual-clock&key=0&frame-log&keys=esc@900-", desktop, prepare);
    await waitForEnd(page, 300000);
    assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
    assert.equal(await page.evaluate(() => window.zaxamator.look()), "crt");
    assertSameLog(await page.evaluate(() => window.zaxamator.frameLog()), expected);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

// Without WebGL 2 the program's own reference draws the look, at most
// 960x720 device pixels (here 1066x800 CSS pixels are asked for), scaled up.
test("look=crt without WebGL 2: the program's reference draws the look; the button switches", async () => {
  const page = await openPage("?look=crt&key=0", desktop, withoutWebGL);
  await page.waitForFunction(() => window.zaxamator.shownTick() > 700, { timeout: 60000 });
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "crt");
  await page.keyboard.press("Space");  // a still screen: the canvas catches up with it
  const differences = () => page.evaluate(() => {
    const crt = document.getElementById("crt-canvas");
    const shown = crt.getContext("2d").getImageData(0, 0, crt.width, crt.height).data;
    const { webgl, reference } = window.zaxamator.crtPictures(crt.width, crt.height);
    let differing = 0, lit = 0;
    for (let i = 0; i < reference.length; ++i) {
      if (i % 4 === 3) continue;
      if (shown[i] !== reference[i]) ++differing;
      if (reference[i] > 32) ++lit;
    }
    const r = crt.getBoundingClientRect();
    return { size: [crt.width, crt.height], css: [r.width, r.height], differing, lit: lit / reference.length,
             webgl, visible: getComputedStyle(crt).visibility };
  });
  await page.waitForFunction(() => window.zaxamator.paused && !window.zaxamator.seeking(), { timeout: 10000 });
  let state = await differences();
  for (const deadline = Date.now() + 10000; state.differing && Date.now() < deadline; state = await differences())
    await pause(100);  // the next display frame paints the paused screen
  assert.equal(state.webgl, null);
  assert.deepEqual(state.size, [959, 720], JSON.stringify(state));
  assert.ok(Math.abs(state.css[0] - 1066) < 1 && Math.abs(state.css[1] - 800) < 1, `scaled up to ${state.css}`);
  assert.equal(state.visible, "visible");
  assert.ok(state.lit > 0.15, `the picture is nearly black: ${JSON.stringify(state)}`);
  assert.equal(state.differing, 0, JSON.stringify(state));
  const button = await page.$eval("#look", (b) => [b.getAttribute("aria-pressed"), b.getAttribute("aria-label"), b.classList.contains("unavailable")]);
  assert.deepEqual(button, ["true", "CRT look", false]);
  assert.equal(await page.$eval("#notice", (e) => e.hidden), true);
  await page.keyboard.press("F2");
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "sharp");
  await page.mouse.move(600, 400);
  await page.click("#look");
  assert.equal(await page.evaluate(() => window.zaxamator.look()), "crt");
  await page.evaluate(() => window.zaxamator.resume());
  const tick = await page.evaluate(() => window.zaxamator.shownTick());
  await page.waitForFunction((t) => window.zaxamator.shownTick() > t + 70, { timeout: 30000 }, tick);  // and it plays on
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});
