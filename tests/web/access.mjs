// The page for everyone, in Debian's Chromium (tests/web/harness.mjs): the
// keyboard alone reaches every control and the show still gets its keys;
// the controls stay in the accessibility tree while faded; axe-core finds
// nothing of moderate impact or above; the time beside the timeline stays
// readable over every scene; the control row fits a 320 px phone.  (The
// page on other hosts is in hosts.mjs.)
//
//   node --test tests/web/access.mjs     (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { baseUrl, browser, desktop, here, openPolicyPage as openPage, pause, press, settled, showPlaying,
         useChromium } from "./harness.mjs";

useChromium("access");

const axeSource = readFileSync(path.join(here, "node_modules/axe-core/axe.min.js"), "utf8");

// What has the focus now: its id (or its tag), and whether it shows a ring.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  const style = getComputedStyle(e);
  return { id: e.id || e.tagName.toLowerCase(), ring: e.matches(":focus-visible") && style.outlineStyle !== "none" &&
           parseFloat(style.outlineWidth) >= 2 };
});

// Tab (or Shift+Tab) until the focus comes back: the controls in the order met.
async function tabCycle(page, backwards = false) {
  const met = [];
  for (let i = 0; i < 40; ++i) {
    await press(page, backwards ? "Shift+Tab" : "Tab");
    const now = await focused(page);
    if (now.id === "body") continue;  // the browser's own stop between the last control and the first
    if (met.length && now.id === met[0].id) break;
    met.push(now);
  }
  return met;
}

// The visible controls of the page: buttons, the slider, the select.
const visibleControls = (page) => page.evaluate(() =>
  [...document.querySelectorAll("button, select, [tabindex]")]
    .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === "visible")
    .map((e) => e.id).filter(Boolean));

test("the keyboard: Tab and Shift+Tab reach every control with a ring; only the keys the show or the page acts on are taken", async () => {
  const page = await openPage(baseUrl + "?key=0");
  await showPlaying(page);
  await page.evaluate(() => {
    window.zaxKeys = [];
    addEventListener("keydown", (e) => window.zaxKeys.push([e.key, e.defaultPrevented]));
  });
  const forwards = await tabCycle(page);
  const controls = await visibleControls(page);
  assert.deepEqual(forwards.map((c) => c.id).sort(), controls.sort());
  for (const id of ["timeline", "play-pause", "copy-link", "mute", "look", "escape", "shot", "keys-button"])
    assert.ok(controls.includes(id), `${id} is not among the controls: ${controls}`);
  assert.deepEqual(forwards.filter((c) => !c.ring), [], "a control without its focus ring");
  const backwards = await tabCycle(page, true);
  assert.deepEqual(new Set(backwards.map((c) => c.id)), new Set(controls));
  // Faded after stillness, the control with the focus brings them back.
  await pause(2500);
  assert.equal(await page.$eval("#controls", (e) => getComputedStyle(e).opacity), "1");

  // The browser keeps its keys; the show and the page take theirs.
  await page.focus("#timeline");
  await page.evaluate(() => { window.zaxKeys = []; });
  for (const key of ["F6", "F7", "Alt+ArrowLeft", "Alt+KeyD", "Alt+KeyF", "Tab", "Shift+Tab"]) await press(page, key);
  await page.focus("#timeline");
  const time = await page.evaluate(() => window.zaxamator.time());
  await page.keyboard.press("Space");  // pause
  await page.keyboard.press("ArrowRight");  // 5 s on
  await settled(page);
  const keys = await page.evaluate(() => window.zaxKeys);
  assert.deepEqual(keys.filter(([key]) => !["Alt", "Shift"].includes(key)),
                   [["F6", false], ["F7", false], ["ArrowLeft", false], ["d", false], ["f", false], ["Tab", false],
                    ["Tab", false], [" ", true], ["ArrowRight", true]]);
  assert.equal(await page.evaluate(() => window.zaxamator.paused), true);
  assert.ok(await page.evaluate(() => window.zaxamator.time()) >= time + 5 * 140, "ArrowRight did not reach the show");
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);

  // The page's own keys: L copies a link to the moment, M mutes.
  await page.keyboard.press("KeyL");
  await page.waitForFunction(() => location.hash.startsWith("#t="));
  await page.keyboard.press("KeyM");
  assert.equal(await page.$eval("#mute", (e) => e.getAttribute("aria-pressed")), "true");
  await page.keyboard.press("KeyM");
  assert.equal(await page.$eval("#mute", (e) => e.getAttribute("aria-pressed")), "false");
  // Every button names its key, and F1's list has each of them.
  const unnamed = await page.$$eval("#controls button", (buttons) =>
    buttons.filter((b) => !b.getAttribute("aria-keyshortcuts")).map((b) => b.id || b.outerHTML));
  assert.deepEqual(unnamed, []);
  await page.keyboard.press("F1");
  const list = await page.$eval("#help", (d) => d.open && d.innerText);
  for (const key of ["Space", "Backspace", "F2", "F12", "Esc", "L", "M", "Tab"])
    assert.match(list, new RegExp(`(^|\\n)${key}\\b`), `F1's list lacks ${key}`);
  await page.keyboard.press("Escape");
  // Esc still ends the show, paused or not.  It runs through every part to
  // come, so the show is taken near its end first: from 0:05 that would be
  // three minutes of show.
  const nearTheEnd = (2 * 60 + 58) * 140;
  await page.evaluate((at) => window.zaxamator.seek(at), nearTheEnd);
  await page.waitForFunction((at) => !window.zaxamator.seeking() && window.zaxamator.time() >= at,
                             { timeout: 120000 }, nearTheEnd);
  assert.equal(await page.evaluate(() => window.zaxamator.paused), true);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout: 600000, polling: 250 });
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), 51);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the keyboard at the end: play again, the whole show, the part picker and Play are reached by Tab", async () => {
  const page = await openPage(baseUrl + "?key=0&virtual-clock&t=3:00&end=3:01");
  await page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout: 300000 });
  await page.waitForSelector("#play-again", { visible: true });
  const met = (await tabCycle(page)).map((c) => c.id);
  for (const id of ["play-again", "play-whole", "part-choice", "play-part"]) assert.ok(met.includes(id), `${id} not in ${met}`);
  // The picker takes its arrows (the page does not), Play plays from there.
  await page.focus("#part-choice");
  const first = await page.$eval("#part-choice", (e) => e.value);
  await page.keyboard.press("ArrowUp");  // the stretch's part is not the first
  assert.notEqual(await page.$eval("#part-choice", (e) => e.value), first);
  await page.focus("#play-part");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.zaxamator.exitStatus === null && window.zaxamator.shownTick() >= 0,
                             { timeout: 120000 });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a screen reader: the controls stay in the accessibility tree while faded; a heading, a main; the text screen's log only grows", async () => {
  const page = await browser.newPage();
  await page.setViewport(desktop);
  // Every change to the log from the first line on: nothing it has said is taken back.
  await page.evaluateOnNewDocument(() => {
    window.zaxLogRemovals = 0;
    document.addEventListener("DOMContentLoaded", () => {
      new MutationObserver((records) => {
        for (const r of records) window.zaxLogRemovals += r.removedNodes.length + (r.type === "characterData" ? 1 : 0);
      }).observe(document.getElementById("screen-log"), { childList: true, subtree: true, characterData: true });
    });
  });
  await page.goto(baseUrl);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { timeout: 60000 });
  const log = await page.$eval("#screen-log", (e) => ({ role: e.getAttribute("role"), text: e.innerText }));
  assert.equal(log.role, "log");
  assert.match(log.text, /Now choose your video mode:/);
  assert.match(log.text, /Make Your Choice/);
  assert.equal(await page.evaluate(() => window.zaxLogRemovals), 0);
  assert.equal(await page.$$eval("[aria-live]", (e) => e.length), 0, "a live region rewritten at every write");
  await page.keyboard.press("0");
  await showPlaying(page);
  await page.mouse.move(600, 400);
  await page.mouse.move(610, 410);
  await pause(5000);
  assert.equal(await page.$eval("#controls", (e) => Number(getComputedStyle(e).opacity)), 0, "the controls did not fade");
  const tree = await page.accessibility.snapshot();
  const nodes = [];
  (function walk(node) { nodes.push(`${node.role} ${node.name}`); (node.children || []).forEach(walk); })(tree);
  for (const wanted of ["heading Zaxamator", "main ", "slider Show time", "button Pause (Space)",
                        "button Copy a link to this moment (L)", "button Mute (M)", "button Keys", "button Esc: end the show"])
    assert.ok(nodes.some((n) => n.startsWith(wanted)), `"${wanted}" not in the tree: ${nodes.join(", ")}`);
  // And focusable: the keyboard's focus shows them again.
  await page.focus("#play-pause");
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => getComputedStyle(document.getElementById("controls")).opacity === "1");
  assert.deepEqual(await page.evaluate(() => window.zaxamator.exitStatus), null);
  await page.close();
});

// axe-core's rules at each stage of the page: nothing of moderate impact or above.
async function axeViolations(page, what) {
  const found = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.filter((v) => ["moderate", "serious", "critical"].includes(v.impact))
      .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, axeSource);
  return found.map((line) => `${what}: ${line}`);
}

test("axe-core: no violation of moderate impact or above, from the loading screen to the end, on a desktop and a phone", async () => {
  const found = [];
  for (const viewport of [desktop, { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }]) {
    const page = await openPage(baseUrl + "?key=0&t=1:21&end=1:23", viewport);
    await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 120000 });
    await page.evaluate(() => window.zaxamator.pause());
    await page.mouse.move(600, 300);
    found.push(...await axeViolations(page, `${viewport.width} px, the show`));
    await page.click("#keys-button");
    found.push(...await axeViolations(page, `${viewport.width} px, the help`));
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.zaxamator.resume());
    await page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout: 120000 });
    found.push(...await axeViolations(page, `${viewport.width} px, the end`));
    await page.close();
  }
  // The loading screen, on a network slow enough to find it, then the menu.
  const context = await browser.createBrowserContext();
  const menu = await context.newPage();
  const session = await menu.createCDPSession();
  await session.send("Network.emulateNetworkConditions",
                     { offline: false, latency: 40, downloadThroughput: 250000, uploadThroughput: 250000 });
  await menu.goto(baseUrl);
  await menu.waitForFunction(() => /[0-9.]+ of [0-9.]+ MB/.test(document.getElementById("loading-text").textContent),
                             { timeout: 60000 });
  found.push(...await axeViolations(menu, "the loading screen"));
  await session.send("Network.emulateNetworkConditions",
                     { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await menu.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { timeout: 60000 });
  found.push(...await axeViolations(menu, "the menu"));
  await context.close();
  assert.deepEqual(found, []);
});

// Relative luminance and contrast ratio (WCAG 2).
function luminance([r, g, b]) {
  const channel = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

test("the time beside the timeline holds 4.5:1 over every kind of scene", async () => {
  // (The screenshots are read in the page from data: addresses, which the policy refuses.)
  const page = await openPage(baseUrl + "?key=0", desktop, browser, true);
  await showPlaying(page);
  await page.evaluate(() => window.zaxamator.pause());
  // The middle of every part, from the timeline's segments.
  const parts = await page.$$eval("#timeline-parts .part", (segments) => segments.map((s) => ({
    name: s.title, middle: (parseFloat(s.style.left) + parseFloat(s.style.width) / 2) / 100 })));
  const last = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  const kinds = new Map();
  for (const part of parts) kinds.set(part.name.split(" ")[0], [...(kinds.get(part.name.split(" ")[0]) || []), part]);
  const moments = [...kinds.values()].flatMap((list) => [list[0], list[list.length - 1]]);
  const worst = [];
  for (const { name, middle } of moments) {
    await page.evaluate((t) => window.zaxamator.seek(t), Math.round(middle * last));
    await settled(page);
    await page.waitForFunction((t) => window.zaxamator.shownTick() >= 0 && window.zaxamator.shownTime() === t, {}, Math.round(middle * last));
    await page.mouse.move(300 + worst.length, 300);  // the controls shown
    await page.waitForFunction(() => getComputedStyle(document.getElementById("controls")).opacity === "1");
    // The backing as the scene shows through it, without the text: its lightest pixel.
    const { box, color } = await page.$eval("#timeline-time", (e) => {
      const r = e.getBoundingClientRect();
      const color = getComputedStyle(e).color.match(/\d+/g).map(Number);
      e.style.color = "transparent";
      // Inside its rounded corners, where the text is.
      const inset = parseFloat(getComputedStyle(e).borderTopLeftRadius) + 1;
      return { box: { x: r.x + inset, y: r.y + inset, width: r.width - 2 * inset, height: r.height - 2 * inset }, color };
    });
    const png = await page.screenshot({ clip: box, encoding: "base64", captureBeyondViewport: false });
    await page.$eval("#timeline-time", (e) => { e.style.color = ""; });
    const lightest = await page.evaluate(async (data) => {
      const image = new Image();
      image.src = "data:image/png;base64," + data;
      await image.decode();
      const canvas = document.createElement("canvas");
      [canvas.width, canvas.height] = [image.width, image.height];
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      let best = [0, 0, 0], bestSum = -1;
      for (let i = 0; i < pixels.length; i += 4) {
        const sum = pixels[i] + pixels[i + 1] + pixels[i + 2];
        if (sum > bestSum) { bestSum = sum; best = [pixels[i], pixels[i + 1], pixels[i + 2]]; }
      }
      return best;
    }, png);
    worst.push({ name, ratio: contrast(luminance(color), luminance(lightest)), lightest });
  }
  console.log(`# the time's contrast: ${worst.map((w) => `${w.name} ${w.ratio.toFixed(1)}:1`).join(", ")}`);
  for (const w of worst) assert.ok(w.ratio >= 4.5, `${w.name}: ${w.ratio.toFixed(2)}:1 over ${w.lightest}`);
  assert.ok(worst.length >= 8, `${worst.length} moments`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("small phones, upright: every control on the screen, no word wider than its button, the focus ring clear of the time", async () => {
  for (const [width, height] of [[320, 568], [360, 640], [375, 667], [390, 844]]) {
    const viewport = { width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
    const page = await openPage(baseUrl + "?key=0", viewport);
    await showPlaying(page);
    await page.tap("#canvas");
    const { off, overflowing } = await page.evaluate(() => {
      const shown = [...document.querySelectorAll("#controls button, #timeline")].filter((e) => e.getClientRects().length);
      return {
        off: shown.filter((e) => {
          const r = e.getBoundingClientRect();
          return r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5;
        }).map((e) => e.id || e.dataset.key),
        overflowing: shown.filter((e) => e.scrollWidth > e.clientWidth + 0.5).map((e) => e.id || e.dataset.key),
      };
    });
    assert.deepEqual(off, [], `${width}x${height}: off the screen`);
    assert.deepEqual(overflowing, [], `${width}x${height}: a word wider than its button`);
    assert.ok(await page.$eval("#reverse", (e) => e.closest("#time-buttons") !== null && e.getClientRects().length > 0));
    // A finger drags the timeline: its ring (if any) stays off the time under it.
    const box = await page.$eval("#timeline", (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
    const session = await page.createCDPSession();
    const touch = (type, x) => session.send("Input.dispatchTouchEvent",
      { type, touchPoints: type === "touchEnd" ? [] : [{ x, y: box.y + box.h / 2 }] });
    await touch("touchStart", box.x + box.w * 0.3);
    await touch("touchMove", box.x + box.w * 0.35);
    const clash = await page.evaluate(() => {
      const slider = document.getElementById("timeline"), style = getComputedStyle(slider);
      if (style.outlineStyle === "none" || parseFloat(style.outlineWidth) === 0) return null;
      const grow = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      const r = slider.getBoundingClientRect(), t = document.getElementById("timeline-time").getBoundingClientRect();
      return r.bottom + grow > t.top && r.top - grow < t.bottom ? `ring to ${r.bottom + grow}, the time from ${t.top}` : null;
    });
    await touch("touchEnd", 0);
    assert.equal(clash, null, `${width}x${height}: the focus ring over the time`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});
