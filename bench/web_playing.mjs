// The page playing, measured in headless Chromium for bench/web.mjs (which
// launches the browser and serves the site at `base`): loading it, the
// whole show under the simulated clock, real-time playback, playing
// backwards and at other speeds with the music; and the processor time of
// the browser and every process it started.
import { readFileSync, readdirSync } from "node:fs";

// Processor seconds used so far by the browser and every process it started
// (Linux /proc): a figure a busy machine does not distort the way wall time is.
// A process that has ended keeps the time it was last seen with (closing a
// page ends its renderer), so the total never goes back.
const processSeconds = new Map();
function browserCpuSeconds(browser) {
  const parent = new Map(), cpu = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const fields = readFileSync(`/proc/${name}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
      parent.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), (Number(fields[11]) + Number(fields[12])) / 100);  // USER_HZ
    } catch { /* the process has gone */ }
  }
  const root = browser.process().pid;
  for (const [pid, seconds] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0)
      if (p === root) { processSeconds.set(pid, seconds); break; }
  }
  let total = 0;
  for (const seconds of processSeconds.values()) total += seconds;
  return total;
}

// Loading the page: the first paint and the menu (milliseconds from the
// start of the navigation) and the bytes on the wire, on the loopback as it
// is or on a line of `megabits` (20 ms each way).
export async function loadFigures(browser, base, megabits) {
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  await session.send("Network.setCacheDisabled", { cacheDisabled: true });
  if (megabits) {
    await session.send("Network.emulateNetworkConditions", {
      offline: false, latency: 40, downloadThroughput: megabits * 125000, uploadThroughput: megabits * 125000 });
  }
  let wire = 0;
  session.on("Network.loadingFinished", ({ encodedDataLength }) => { wire += encodedDataLength; });
  await page.evaluateOnNewDocument(() => {
    window.benchLongTasks = [];
    new PerformanceObserver((list) => { for (const e of list.getEntries()) window.benchLongTasks.push(e.duration); })
      .observe({ type: "longtask", buffered: true });
  });
  await page.goto(base);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { polling: 10 });
  const { paint, menu, longest } = await page.evaluate(() => ({
    paint: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
    menu: performance.now(),
    longest: Math.max(0, ...window.benchLongTasks),
  }));
  await page.close();
  return { paint, menu, wire, longest };
}

// The whole show under the simulated clock: its wall and processor seconds,
// and with the frame log the show's length in seconds (null without).
export async function simulatedShow(browser, base, frameLog) {
  let showSeconds = null;
  const page = await browser.newPage();
  const start = Date.now(), cpuStart = browserCpuSeconds(browser);
  await page.goto(base + "?virtual-clock&key=0" + (frameLog ? "&frame-log" : ""));
  await page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout: 900000, polling: 100 });
  const seconds = (Date.now() - start) / 1000, cpu = browserCpuSeconds(browser) - cpuStart;
  if (frameLog) {
    const lines = (await page.evaluate(() => window.zaxamator.frameLog())).trim().split("\n");
    showSeconds = Number(lines[lines.length - 1].split(" ")[0]) / 140;
  }
  await page.close();
  return { seconds, cpu, showSeconds };
}

export async function realTimeCoreShare(browser, base, look) {
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send("Performance.enable");
  await page.goto(base + (look === "crt" ? "?look=crt" : ""));
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"));
  await page.keyboard.press("0");
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const busy = async () => {
    const { metrics } = await session.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  // The pictures the page shows a second: a renderer that cannot keep up shows fewer.
  await page.evaluate(() => {
    window.benchPictures = 0;
    let last = window.zaxamator.shownTick();
    const count = () => {
      const tick = window.zaxamator.shownTick();
      if (tick !== last) ++window.benchPictures;
      last = tick;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  const before = await busy(), cpuBefore = browserCpuSeconds(browser), start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 20000));
  const seconds = (Date.now() - start) / 1000;
  const share = { mainThread: (await busy() - before) / seconds, browser: (browserCpuSeconds(browser) - cpuBefore) / seconds,
                  look: await page.evaluate(() => window.zaxamator.look()),
                  pictures: await page.evaluate(() => window.benchPictures) / seconds,
                  size: await page.$eval("#crt-canvas", (c) => `${c.width}x${c.height}`) };
  await page.close();
  return share;
}

// Playing backwards at `speed` (-1x unless told) in real time, a minute
// and a half in (the keyframes made ahead first): the frames put on the
// canvas a second, the
// distinct pictures the display showed a second (both at most its refresh),
// the show time gone back a second of wall time and the share of a core the
// page's main thread used, over 10 s; with the processor throttled
// `throttle` times (Chromium's emulation of a slower device) the display's
// refresh no longer bounds what the page can do.
export async function backwardsFrames(browser, base, throttle, speed = -1) {
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send("Performance.enable");
  await page.goto(base + "?key=0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0, { timeout: 120000 });
  await page.waitForFunction(() => window.zaxamator.keyframes().count >= 100, { timeout: 300000, polling: 100 });
  await page.evaluate(() => window.zaxamator.seek(95 * 140));
  await page.waitForFunction(() => !window.zaxamator.seeking() && window.zaxamator.shownTime() >= 95 * 140,
                             { timeout: 60000 });
  if (throttle > 1) await session.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  const busy = async () => {
    const { metrics } = await session.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  await page.evaluate(async (x) => {
    const z = window.zaxamator;
    const from = z.shownTime();
    z.speed(x);
    while (z.shownTime() >= from) await new Promise((resolve) => requestAnimationFrame(resolve));
  }, speed);
  const before = await busy();
  const figures = await page.evaluate(async () => {
    const z = window.zaxamator;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const painted = z.framesShown(), time = z.shownTime(), start = performance.now();
    let pictures = 0, last = z.shownTick();
    while (performance.now() - start < 10000) {
      await frame();
      if (z.shownTick() !== last) ++pictures;
      last = z.shownTick();
    }
    const seconds = (performance.now() - start) / 1000;
    return { frames: (z.framesShown() - painted) / seconds, pictures: pictures / seconds,
             back: (time - z.shownTime()) / 140 / seconds, seconds };
  });
  figures.mainThread = (await busy() - before) / figures.seconds;
  await page.close();
  return figures;
}

// The page playing at `speed` with its music, 10 s: the main thread's share
// of a core, its longest task (a frame's budget is 16.7 ms at 60 Hz), the
// pictures a second and how far the music is from the picture (median).
export async function speedShare(browser, base, speed) {
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send("Performance.enable");
  await page.goto(base);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"));
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 5 * 140, { timeout: 60000 });
  await page.evaluate(() => window.zaxamator.seek(60 * 140));  // room to play backwards
  await page.waitForFunction(() => !window.zaxamator.seeking() && window.zaxamator.shownTime() >= 60 * 140,
                             { timeout: 60000 });
  await page.evaluate((x) => window.zaxamator.speed(x), speed);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const busy = async () => {
    const { metrics } = await session.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  await page.evaluate(() => {
    window.benchPictures = 0;
    window.benchLongest = 0;
    window.benchBehind = [];
    let last = window.zaxamator.shownTick(), then = performance.now();
    const count = () => {
      const now = performance.now();
      window.benchLongest = Math.max(window.benchLongest, now - then);
      then = now;
      const tick = window.zaxamator.shownTick();
      if (tick !== last) ++window.benchPictures;
      last = tick;
      window.benchBehind.push(window.zaxamator.soundBehind());
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  const before = await busy(), start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 10000));
  const seconds = (Date.now() - start) / 1000;
  const figures = await page.evaluate(() => {
    const behind = [...window.benchBehind].sort((a, b) => a - b);
    return { pictures: window.benchPictures, longest: window.benchLongest,
             behind: behind[Math.floor(behind.length / 2)] };
  });
  const share = (await busy() - before) / seconds;
  await page.close();
  return { share, pictures: figures.pictures / seconds, longest: figures.longest, behind: figures.behind };
}

// The music against the picture for the first two seconds of the song
// (from the first sound the page plays), sampled once a display frame: the
// median and the largest, in ms (behind: positive).
export async function startInStep(browser, base) {
  const page = await browser.newPage();
  await page.goto(base);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"));
  await page.keyboard.press("0");
  await page.waitForFunction(() => window.zaxamator.audioState() === "running" && window.zaxamator.shownTick() > 0,
                             { timeout: 60000 });
  const behind = await page.evaluate(() => new Promise((resolve) => {
    const samples = [], end = performance.now() + 2000;
    const take = () => {
      samples.push(window.zaxamator.soundBehind());
      if (performance.now() < end) requestAnimationFrame(take);
      else resolve(samples);
    };
    requestAnimationFrame(take);
  }));
  await page.close();
  const sorted = [...behind].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)],
           largest: Math.max(...behind.map(Math.abs)) };
}
