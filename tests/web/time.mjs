// The time controls and seeking in headless Chromium (tests/web/harness.mjs):
// seek(), pause(), step() and resume() against the native frames; the time
// keys, the overlay and the timeline; a link to any moment read back as its
// very tick; playing backwards; a #t= link's first screen; Esc held.
//
//   node --test tests/web/time.mjs       (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { assertSameLog, closingLine, controlsShown, desktop, logLines, nativeFrameLog, openPage, pause,
         screenText, useChromium, waitForEnd, waitForMenu } from "./harness.mjs";

useChromium("web-time");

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

  // Another speed plays on with its music (in step with the picture:
  // sound.mjs measures it).
  await page.keyboard.press("BracketRight");  // 2x: the music stretched, its pitch kept
  await pause(300);
  const fast = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  await pause(900);
  const faster = await z(() => [window.zaxamator.shownTick(), window.zaxamator.audioFramesReceived()]);
  assert.ok(faster[0] > fast[0] && faster[1] > fast[1], `at 2x: ${fast} then ${faster}`);
  assert.match(await page.$eval("#time-overlay", (e) => e.textContent), / 2x$/);
  for (const speed of [0.25, 1]) {
    await page.evaluate((x) => window.zaxamator.speed(x), speed);
    await pause(300);
  }
  assert.ok(await z(() => window.zaxamator.audioFramesReceived()) > faster[1], "no music at 1x");

  await page.keyboard.press("F1");
  assert.match(await page.$eval("#help", (d) => d.textContent), /PgDn PgUp\s*the next \/ previous part/);
  await page.keyboard.press("Escape");
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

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

// Backwards: Backspace, the button beside play and speed(x) turn the way
// and keep the size; the overlay and the button say which way it goes.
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
