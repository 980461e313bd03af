// How the show looks, in headless Chromium (tests/web/harness.mjs): the
// flashing lights' warning and dimming, reduced motion, and the monitor's
// look (look=crt) in WebGL 2 against the native reference, without WebGL 2,
// and with the frame log unchanged.
//
//   node --test tests/web/looks.mjs      (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { assertSameLog, desktop, nativeFrameLog, openPage, pause, screenText, useChromium,
         waitForEnd } from "./harness.mjs";

useChromium("web-looks");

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
