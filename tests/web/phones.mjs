// The controls on a phone and on a desktop, in headless Chromium
// (tests/web/harness.mjs): a readable menu and a picture nothing covers,
// upright and sideways; the time buttons of 44 px; the desktop's controls
// that fade after stillness, and F1's list of the keys.
//
//   node --test tests/web/phones.mjs     (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { controlsShown, desktop, openPage, pause, phone, phoneSideways, useChromium,
         waitForMenu } from "./harness.mjs";

useChromium("web-phones");

// Rectangles of the canvas and of every control shown, in CSS pixels.
const pictureAndControls = (page) => page.evaluate(() => {
  const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  const shown = (element) => getComputedStyle(element).visibility === "visible" && element.getClientRects().length > 0;
  return { picture: box(document.getElementById("canvas")),
           controls: [...document.querySelectorAll("#controls button, #timeline")].filter(shown).map(box) };
});
const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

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
