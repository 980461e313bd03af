// The page's seeks and keyframes, measured in headless Chromium for
// bench/web.mjs (which launches the browser and serves the site at `base`,
// or another build of it at `url`).

// The show from the menu's answer: seconds to its keyframes, and the long
// tasks from the answer until then.  A page that keeps no count of
// keyframes (a build before them) gives only its long tasks over 5 s.
export async function keyframesMade(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.benchLongTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.benchLongTasks.push({ start: e.startTime, duration: e.duration });
    }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(url);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { polling: 10 });
  const answered = await page.evaluate(() => performance.now());
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 120000, polling: 10 });
  await page.evaluate(() => { window.benchFirstFrame = performance.now(); });
  const last = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  const counts = await page.evaluate(() => typeof window.zaxamator.keyframes === "function");
  if (counts) {
    await page.waitForFunction((last) => window.zaxamator.keyframes().count * 140 >= last - 280,
                               { timeout: 300000, polling: 10 }, last);
  } else {
    await new Promise((resolve) => setTimeout(resolve, 5000));
  }
  const done = await page.evaluate(() => performance.now());
  const found = await page.evaluate((from) => window.benchLongTasks.filter((t) => t.start + t.duration >= from),
                                   answered);
  const firstFrame = await page.evaluate(() => window.benchFirstFrame);
  await page.close();
  const tasks = found.map((t) => t.duration);
  // Where each came: ms after the answer (the show's first frame at firstFrame).
  const when = found.map((t) => `${t.duration.toFixed(0)} ms at ${(t.start - answered).toFixed(0)}`).join(", ");
  return { seconds: counts ? (done - answered) / 1000 : NaN, longest: Math.max(0, ...tasks), long: tasks.length,
           when, firstFrame: firstFrame - answered };
}

// Seconds from a seek to 2:50, `at` seconds after the show's first frame, to
// the target's frame on the canvas.
export async function earlySeek(browser, url, at) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { polling: 10 });
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 120000, polling: 5 });
  const seconds = await page.evaluate(async (at, t) => {
    const z = window.zaxamator;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => setTimeout(resolve, at * 1000));
    const shown = z.shownTick();
    const start = performance.now();
    z.seek(t);
    while (z.seeking() || z.time() < t || z.shownTick() === shown) {
      await frame();
      if (performance.now() - start > 120000) return NaN;
    }
    return (performance.now() - start) / 1000;
  }, at, 170 * 140);
  await page.close();
  return seconds;
}

// Seconds from seek() to the target's frame on the canvas, in real time,
// the show paused meanwhile (so that it stands at each target, and never
// runs out at the end).
export async function seekTimes(browser, base, backward) {
  const page = await browser.newPage();
  await page.goto(base + "?key=0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 120000 });
  // The keyframes are made ahead while the show plays: all but the last
  // two seconds' (a keyframe a second), as a viewer has them after a few seconds.
  await page.waitForFunction(() => window.zaxamator.keyframes().count * 140 >=
                                   Number(document.querySelector("#timeline").getAttribute("aria-valuemax")) - 280,
                             { timeout: 300000, polling: 100 });
  const made = await page.evaluate(() => ({ keyframes: window.zaxamator.keyframes(), at: window.zaxamator.time() }));
  console.log(`  keyframes: ${made.keyframes.count} made by show time ${(made.at / 140).toFixed(1)} s, ` +
              `${made.keyframes.megabytes.toFixed(1)} MB`);
  await page.evaluate(() => window.zaxamator.pause());
  const reach = (target) => page.evaluate(async (t) => {
    const z = window.zaxamator;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const shown = z.shownTick();
    const start = performance.now();
    z.seek(t);
    while (z.seeking() || z.time() < t || z.shownTick() === shown) {
      await frame();
      if (performance.now() - start > 120000) return NaN;  // never there: shows as NaN
    }
    return (performance.now() - start) / 1000;
  }, target);
  // The show's last frame, as the timeline has it.
  const last = Number(await page.$eval("#timeline", (e) => e.getAttribute("aria-valuemax")));
  const targets = [];
  for (let k = 1; k <= 60; ++k) targets.push(Math.floor(k * last / 61));
  const times = [];
  if (backward) {
    await reach(last - 140);
    for (const target of targets.reverse()) times.push(await reach(target));
  } else {
    for (const target of targets) {
      await reach(0);
      times.push(await reach(target));
    }
  }
  await page.close();
  return times;
}
