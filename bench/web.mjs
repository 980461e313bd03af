// Speed of the show in headless Chromium (not a test: figures to read).
//
//   node bench/web.mjs [--runs N]
//                      [--only load|show|realtime|seek|backwards|speeds|keyframes|early-seek]
//                      [--beside DIR]
//                           after ./zax web or ./zax test has built build-web/site
//                           (ZAX_WEB_SITE=DIR measures another copy of the site)
//
// Prints the first paint (the loading screen), the time to the menu, the
// longest task on the page's thread before it (the browser's long tasks: a
// page that does not answer meanwhile) and the bytes on the wire, here and
// on a 20 Mbit/s line, the whole show under the
// simulated clock as a multiple of real time (with the frame log and without),
// and the share of one core the page's main thread (and the whole browser)
// uses while the show plays in real time, with sharp pixels and with the
// monitor's look (look=crt: WebGL, which headless Chromium without a GPU
// draws with SwiftShader on the processor, so the look's cost counts in the
// whole browser's share, in its GPU process), and how long the page's seeks
// take (window.zaxamator.seek(), from the call to the target's frame on the
// canvas, for 60 targets spread over the show: back, each from the later
// target before it; forward, each from the show's start; the keyframes a
// seek restores made ahead while the show plays, their number and memory
// printed), and the frames a second it shows playing backwards at -1x;
// and at 1x, 4x and -4x with the music (time-stretched, reversed): the
// share of a core the page's main thread uses, the pictures a second, the
// main thread's longest task and the page's music against the picture.
// With --runs N every figure is
// taken N times, then the median and the best are printed: on a busy machine
// single runs swing widely.
//
// keyframes: the show played from the menu's answer on the real clock, the
// seconds until its keyframes are made (all but the last two seconds', as
// seekTimes waits for) and the page's long tasks meanwhile (over 50 ms: the
// longest, and how many).  early-seek: a seek to 2:50 at 0.5, 1 and 2 s after
// the show's first frame, from the call to the target's frame on the canvas.
// Both take --beside DIR, another build of the site (an older one), served
// beside this one and measured in alternating runs, so both meet the same
// load: the figures of each and their ratio run by run are printed.
import { readFileSync, readdirSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { launchChromium, serveSite } = await import(path.join(root, "tests/web/browser.mjs"));
const site = path.resolve(process.env.ZAX_WEB_SITE || path.join(root, "build-web", "site"));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 && at + 1 < argv.length ? argv[at + 1] : fallback;
};
const runs = Math.max(1, Number(option("--runs", "1")) || 1);
const only = option("--only", "");
const { server, baseUrl: base } = await serveSite(site);
const browser = await launchChromium(path.join(tmpdir(), `zax-web-bench-${process.pid}`));

// Processor seconds used so far by the browser and every process it started
// (Linux /proc): a figure a busy machine does not distort the way wall time is.
// A process that has ended keeps the time it was last seen with (closing a
// page ends its renderer), so the total never goes back.
const processSeconds = new Map();
function browserCpuSeconds() {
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
async function loadFigures(megabits) {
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

async function loading(megabits) {
  const paints = [], menus = [], longest = [];
  let wire = 0;
  for (let run = 0; run < runs; ++run) {
    const figures = await loadFigures(megabits);
    paints.push(figures.paint);
    menus.push(figures.menu / 1000);
    longest.push(figures.longest);
    wire = figures.wire;
    console.log(`loading${megabits ? ` at ${megabits} Mbit/s` : ""}: first paint ${figures.paint.toFixed(0)} ms, ` +
                `the menu at ${(figures.menu / 1000).toFixed(2)} s (the longest task before it ` +
                `${figures.longest.toFixed(0)} ms), ${(figures.wire / 1e6).toFixed(2)} MB on the wire`);
  }
  report("first paint", paints, "low", (x) => `${x.toFixed(0)} ms`);
  report("menu", menus, "low", (x) => `${x.toFixed(2)} s`);
  report("longest task before the menu", longest, "low", (x) => `${x.toFixed(0)} ms`);
  return wire;
}

// The show's length in seconds, from its last frame's platform tick (1/140 s)
// in the frame log; the same for every run under the simulated clock.
let showSeconds = 0;

async function simulatedShow(frameLog) {
  const page = await browser.newPage();
  const start = Date.now(), cpuStart = browserCpuSeconds();
  await page.goto(base + "?virtual-clock&key=0" + (frameLog ? "&frame-log" : ""));
  await page.waitForFunction(() => window.zaxamator.exitStatus !== null, { timeout: 900000, polling: 100 });
  const seconds = (Date.now() - start) / 1000, cpu = browserCpuSeconds() - cpuStart;
  if (frameLog) {
    const lines = (await page.evaluate(() => window.zaxamator.frameLog())).trim().split("\n");
    showSeconds = Number(lines[lines.length - 1].split(" ")[0]) / 140;
  }
  await page.close();
  return { seconds, cpu };
}

async function realTimeCoreShare(look) {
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
  const before = await busy(), cpuBefore = browserCpuSeconds(), start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, 20000));
  const seconds = (Date.now() - start) / 1000;
  const share = { mainThread: (await busy() - before) / seconds, browser: (browserCpuSeconds() - cpuBefore) / seconds,
                  look: await page.evaluate(() => window.zaxamator.look()),
                  pictures: await page.evaluate(() => window.benchPictures) / seconds,
                  size: await page.$eval("#crt-canvas", (c) => `${c.width}x${c.height}`) };
  await page.close();
  return share;
}

// The show from the menu's answer: seconds to its keyframes, and the long
// tasks from the answer until then.  A page that keeps no count of
// keyframes (a build before them) gives only its long tasks over 5 s.
async function keyframesMade(url) {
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
async function earlySeek(url, at) {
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
async function seekTimes(backward) {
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

// Playing backwards at -1x in real time, a minute and a half in (the
// keyframes made ahead first): the frames put on the canvas a second, the
// distinct pictures the display showed a second (both at most its refresh),
// the show time gone back a second of wall time and the share of a core the
// page's main thread used, over 10 s; with the processor throttled
// `throttle` times (Chromium's emulation of a slower device) the display's
// refresh no longer bounds what the page can do.
async function backwardsFrames(throttle) {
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
  await page.evaluate(async () => {
    const z = window.zaxamator;
    const from = z.shownTime();
    z.speed(-1);
    while (z.shownTime() >= from) await new Promise((resolve) => requestAnimationFrame(resolve));
  });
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
async function speedShare(speed) {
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

function summary(values, better) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2]
                                   : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { median, best: better === "high" ? sorted[sorted.length - 1] : sorted[0] };
}

function report(label, values, better, format) {
  if (values.length === 1) return;
  const { median, best } = summary(values, better);
  console.log(`  ${label}: median ${format(median)}, best ${format(best)} over ${values.length} runs`);
}

if (!only || only === "load") {
  await loading(0);
  await loading(20);
}
if (!only || only === "show") {
  for (const frameLog of [true, false]) {
    const factors = [], cpuFactors = [];
    for (let run = 0; run < runs; ++run) {
      const show = await simulatedShow(frameLog);
      factors.push(showSeconds / show.seconds);
      cpuFactors.push(showSeconds / show.cpu);
      console.log(`whole show, simulated clock${frameLog ? " with the frame log" : ", no frame log"}: ` +
                  `${show.seconds.toFixed(1)} s for ${showSeconds.toFixed(1)} s of show = ` +
                  `${(showSeconds / show.seconds).toFixed(1)}x real time (${show.cpu.toFixed(1)} processor ` +
                  `seconds: ${(showSeconds / show.cpu).toFixed(1)}x on a core of its own)`);
    }
    report("real-time factor", factors, "high", (x) => `${x.toFixed(1)}x`);
    report("on a core of its own", cpuFactors, "high", (x) => `${x.toFixed(1)}x`);
  }
}
if (!only || only === "realtime") {
  // Sharp and crt taken in turns, so both meet the same load.
  const looks = ["sharp", "crt"];
  const mainShares = { sharp: [], crt: [] }, browserShares = { sharp: [], crt: [] };
  for (let run = 0; run < runs; ++run) {
    for (const look of looks) {
      const share = await realTimeCoreShare(look);
      mainShares[look].push(100 * share.mainThread);
      browserShares[look].push(100 * share.browser);
      console.log(`real-time playback, ${share.look}${share.look === "crt" ? ` at ${share.size}` : ""}: ` +
                  `${(100 * share.mainThread).toFixed(0)} % of a core on the page's main thread, ` +
                  `${(100 * share.browser).toFixed(0)} % for the whole browser, ` +
                  `${share.pictures.toFixed(0)} pictures a second`);
    }
  }
  for (const look of looks) {
    report(`${look}: main thread`, mainShares[look], "low", (x) => `${x.toFixed(0)} %`);
    report(`${look}: whole browser`, browserShares[look], "low", (x) => `${x.toFixed(0)} %`);
  }
  const middle = (values) => summary(values, "low").median;
  console.log(`the look's cost in real-time playback: ` +
              `${(middle(mainShares.crt) - middle(mainShares.sharp)).toFixed(0)} points of a core on the main thread, ` +
              `${(middle(browserShares.crt) - middle(browserShares.sharp)).toFixed(0)} for the whole browser`);
}
if (!only || only === "seek") {
  for (const backward of [true, false]) {
    const worst = [], medians = [];
    for (let run = 0; run < runs; ++run) {
      const times = await seekTimes(backward);
      const { median } = summary(times, "low");
      worst.push(Math.max(...times));
      medians.push(median);
      console.log(`seeks ${backward ? "back" : "forward"} (60 targets): worst ${(Math.max(...times) * 1000).toFixed(0)} ms, ` +
                  `median ${(median * 1000).toFixed(0)} ms`);
    }
    report(`seeks ${backward ? "back" : "forward"}, worst`, worst, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
    report(`seeks ${backward ? "back" : "forward"}, median`, medians, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
  }
}
// This site and, with --beside, another, in alternating runs.
async function beside(measure, print) {
  const other = option("--beside", "");
  const served = other ? await serveSite(path.resolve(other)) : null;
  const figures = { new: [], old: [] };
  for (let run = 0; run < runs; ++run) {
    const order = run % 2 === 0 ? ["new", "old"] : ["old", "new"];
    for (const which of order) {
      if (which === "old" && !served) continue;
      const figure = await measure(which === "new" ? base : served.baseUrl);
      figures[which].push(figure);
      console.log(`  ${which}: ${print(figure)}`);
    }
  }
  if (served) served.server.close();
  return figures;
}
function ratios(figures, pick) {
  const pairs = figures.new.map((f, i) => [pick(f), figures.old[i] === undefined ? NaN : pick(figures.old[i])]);
  return pairs.map(([n, o]) => n / o).filter((r) => Number.isFinite(r));
}
if (only === "keyframes") {
  console.log(`keyframes made in the page, ${runs} runs (load average ${loadavg()[0].toFixed(2)})`);
  const figures = await beside(keyframesMade, (f) => `keyframes in ${f.seconds.toFixed(2)} s, ` +
                                 `${f.long} long tasks, the longest ${f.longest.toFixed(0)} ms ` +
                                 `(${f.when || "none"}; the first frame at ${f.firstFrame.toFixed(0)})`);
  report("new: seconds to the keyframes", figures.new.map((f) => f.seconds), "low", (x) => `${x.toFixed(2)} s`);
  report("new: longest task", figures.new.map((f) => f.longest), "low", (x) => `${x.toFixed(0)} ms`);
  if (figures.old.length) report("old: longest task", figures.old.map((f) => f.longest), "low", (x) => `${x.toFixed(0)} ms`);
}
if (only === "early-seek") {
  for (const at of [0.5, 1, 2]) {
    console.log(`seek to 2:50 at ${at} s, ${runs} runs (load average ${loadavg()[0].toFixed(2)})`);
    const figures = await beside((url) => earlySeek(url, at), (s) => `${(s * 1000).toFixed(0)} ms`);
    report(`new at ${at} s`, figures.new, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
    if (figures.old.length) {
      report(`old at ${at} s`, figures.old, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
      report(`new/old at ${at} s`, ratios(figures, (x) => x), "low", (x) => x.toFixed(2));
    }
  }
}
if (!only || only === "backwards") {
  for (const throttle of [1, 4]) {
    const frames = [], pictures = [];
    const how = throttle > 1 ? `, the processor throttled ${throttle}x` : "";
    for (let run = 0; run < runs; ++run) {
      const figures = await backwardsFrames(throttle);
      frames.push(figures.frames);
      pictures.push(figures.pictures);
      console.log(`backwards at -1x${how}: ${figures.frames.toFixed(1)} frames a second on the canvas, ` +
                  `${figures.pictures.toFixed(1)} pictures a second at the display's refresh, ` +
                  `${figures.back.toFixed(2)} s of show back a second, ` +
                  `${(100 * figures.mainThread).toFixed(0)} % of a core on the page's main thread`);
    }
    report(`backwards${how}, frames a second`, frames, "high", (x) => x.toFixed(1));
    report(`backwards${how}, pictures a second`, pictures, "high", (x) => x.toFixed(1));
  }
}
if (!only || only === "speeds") {
  for (const speed of [1, 4, -4]) {
    for (let run = 0; run < runs; ++run) {
      const f = await speedShare(speed);
      console.log(`at ${speed}x with the music: ${(100 * f.share).toFixed(0)} % of a core on the page's main thread, ` +
                  `${f.pictures.toFixed(0)} pictures a second, the longest gap between display frames ` +
                  `${f.longest.toFixed(0)} ms, the music ${f.behind.toFixed(0)} ms behind the picture (median)`);
    }
  }
}
await browser.close();
server.close();
