// The page's frames against the native program's, in headless Chromium
// (tests/web/harness.mjs): under the simulated clock the page's frame log
// is the native program's, line for line: the whole show and again after
// "play again", mode 13h from a menu line clicked, a stretch from t= to
// end=, played backwards from keys=, a part from the end's picker, and
// "play again" after a linked stretch.
//
//   node --test tests/web/frames.mjs     (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { assertSameLog, closingLine, logLines, nativeData, nativeFrameLog, nativeLogFrom, openPage,
         runNative, scratch, screenText, useChromium, waitForEnd, waitForMenu } from "./harness.mjs";

useChromium("web-frames");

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
