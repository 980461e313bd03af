// The show in real time with its sound, in headless Chromium
// (tests/web/harness.mjs): 0 starts the show with sound and the canvas
// shows the native program's title; a drag along the timeline shows the
// frames under the pointer with grains of sound, and plays on where let go;
// the music is in step with the picture from the song's start and after a
// change of speed, backwards too.
//
//   node --test tests/web/sound.mjs      (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { desktop, nativeData, openPage, pause, runNative, scratch, useChromium,
         waitForMenu } from "./harness.mjs";

useChromium("web-sound", { nativeShots: true });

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

// The music in step with the picture: how far what is heard is behind the
// picture, from the song's start and after each change of speed.  The
// program's account: the show's clock against the frames it wrote, less
// what the browser's output timestamp says is still to be heard.  The
// picture moves on once a display frame, the sound sample by sample: the
// median of samples taken at random moments of the frame.  The figures
// are printed, with the cuts the page made to start the music again in
// step (a busy page that fed it late); at -4x they are counted.
// The song's start is sampled from its first moments, every 20 ms, until
// the page first cuts the music: a start placed a rendering buffer (23 ms)
// off stays so until a cut mends it, and shows in every one of those
// samples; the cuts that follow a busy page are the next check's.
test("real time: the music is in step with the picture from the song's start and after each change of speed, backwards too", async () => {
  const page = await openPage("");
  const z = (what) => page.evaluate(what);
  await waitForMenu(page);
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.audioState() === "running" && window.zaxamator.shownTick() > 0,
                             { timeout: 60000 });
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  const first = [];
  let cut = false;
  while (first.length < 15) {
    const [behind, cuts] = await z(() => [window.zaxamator.soundBehind(), window.zaxamator.audioCuts()]);
    if (cuts > 0) {
      cut = true;
      break;
    }
    first.push(behind);
    await pause(20);
  }
  console.log(`# the song's first moments: the music ${first.map((b) => b.toFixed(0)).join(" ")} ms behind the picture` +
              (cut ? ", then cut" : ""));
  if (first.length > 0)
    assert.ok(Math.abs(median(first)) <= 10, `the song started ${median(first).toFixed(1)} ms from the picture`);
  const inStep = async (label) => {
    const cuts = await z(() => window.zaxamator.audioCuts());
    const behind = [];
    for (let n = 0; n < 15; ++n) {
      await pause(60);
      behind.push(await z(() => window.zaxamator.soundBehind()));
    }
    const median = [...behind].sort((a, b) => a - b)[7];
    console.log(`# ${label}: the music ${behind.map((b) => b.toFixed(0)).join(" ")} ms behind the picture, ` +
                `${await z(() => window.zaxamator.audioCuts()) - cuts} cuts`);
    assert.ok(Math.abs(median) <= 20, `${label}: the music ${median.toFixed(1)} ms from the picture`);
  };
  await inStep("the song's start");
  const received = await z(() => window.zaxamator.audioFramesReceived());
  for (const speed of [0.25, 2, 0.5, 1]) {
    await page.evaluate((x) => window.zaxamator.speed(x), speed);
    await inStep(`${speed}x`);
  }
  assert.ok(await z(() => window.zaxamator.audioFramesReceived()) > received, "the music stopped");
  // Backwards the music comes in blocks, and after each seam it is silent
  // until the output has taken the next block through (soundBehind says 0
  // meanwhile): the median of 15 samples taken while it is heard.
  await z(() => window.zaxamator.seek(60 * 140));  // room to play backwards
  await page.waitForFunction(() => !window.zaxamator.seeking() && window.zaxamator.shownTime() >= 60 * 140,
                             { timeout: 60000 });
  for (const speed of [-1, -4]) {
    await page.evaluate((x) => window.zaxamator.speed(x), speed);
    const behind = [];
    const deadline = Date.now() + 60000;
    while (behind.length < 15 && Date.now() < deadline) {
      await pause(60);
      const b = await z(() => window.zaxamator.soundBehind());
      if (b !== 0) behind.push(b);
    }
    assert.equal(behind.length, 15, `${speed}x: the music was heard ${behind.length} times in a minute`);
    const median = [...behind].sort((a, b) => a - b)[7];
    console.log(`# ${speed}x: the music ${behind.map((b) => b.toFixed(0)).join(" ")} ms behind the picture (heard)`);
    assert.ok(Math.abs(median) <= 20, `${speed}x: the music ${median.toFixed(1)} ms from the picture`);
    if (speed === -4) {
      // Cut (faded out and in again) at most once a block, a second of show,
      // as a block made late starts the sound again, and twice at the
      // turn: not at every other picture, as when the clock the sound keeps
      // to went by the picture's steps, 9 ticks apart at -4x.
      const [cuts, from] = await z(() => [window.zaxamator.audioCuts(), window.zaxamator.shownTime()]);
      await page.waitForFunction((t) => window.zaxamator.shownTime() <= t, { timeout: 60000, polling: 50 }, from - 12 * 140);
      const [cutsAfter, to] = await z(() => [window.zaxamator.audioCuts(), window.zaxamator.shownTime()]);
      const made = cutsAfter - cuts, seconds = (from - to) / 140;
      console.log(`# -4x: ${made} cuts in ${seconds.toFixed(1)} s of show`);
      assert.ok(made <= seconds + 2, `-4x: the music cut ${made} times in ${seconds.toFixed(1)} s of show`);
    }
    await z(() => window.zaxamator.speed(1));
    await z(() => window.zaxamator.seek(60 * 140));
    await page.waitForFunction(() => !window.zaxamator.seeking() && window.zaxamator.shownTime() >= 60 * 140,
                               { timeout: 60000 });
  }
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// At 4x on a processor slowed threefold the page cannot keep up: the frames
// due, and the picture with them, move slower than the show's clock, and
// the music it writes strays again and again.  The output cuts it twice a
// second at most (it was cut at every display frame, and mixed again each
// time), each time at the pace the page kept; the page counts every
// restart of its output, so the test allows three a second; and the music
// goes on being written.
test("real time: at 4x on a slowed processor the music is cut a few times a second, not at every frame", async () => {
  const page = await openPage("");
  const z = (what) => page.evaluate(what);
  await waitForMenu(page);
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.audioState() === "running" && window.zaxamator.shownTick() > 140,
                             { timeout: 60000 });
  const session = await page.createCDPSession();
  await session.send("Emulation.setCPUThrottlingRate", { rate: 3 });
  await z(() => window.zaxamator.speed(4));
  await pause(1000);
  const cuts = await z(() => window.zaxamator.audioCuts());
  const received = await z(() => window.zaxamator.audioFramesReceived());
  const start = Date.now();
  await pause(6000);
  const seconds = (Date.now() - start) / 1000;
  const made = await z(() => window.zaxamator.audioCuts()) - cuts;
  const written = (await z(() => window.zaxamator.audioFramesReceived()) - received) / 44100;
  await session.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  console.log(`# 4x slowed threefold: ${made} cuts in ${seconds.toFixed(1)} s, ${written.toFixed(1)} s of music written`);
  assert.ok(made <= 3 * seconds + 2, `${made} cuts in ${seconds.toFixed(1)} s`);
  assert.ok(written > seconds / 2, `${written.toFixed(1)} s of music written in ${seconds.toFixed(1)} s`);
  assert.equal(await z(() => window.zaxamator.exitStatus), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});
